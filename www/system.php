<?php
// A PHP page of the demo: the service runs the interpreter on this file and
// sends what it prints. It learns nothing of the request.
header_remove();
$now = date('d.m.Y H:i:s');
$php = PHP_VERSION;
echo <<<HTML
<!DOCTYPE html>
<html lang="de">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>System</title>
<link rel="stylesheet" href="style.css">
</head>
<body>
<header class="top"><h1>System</h1><p id="stand">Seite erzeugt am $now</p></header>
<main>
  <section class="group">
    <h2>PHP</h2>
    <div class="cards">
      <article class="card"><h3>Version</h3><p class="value">$php</p></article>
    </div>
  </section>
</main>
<footer class="bottom"><a href="/">Zur&uuml;ck zur &Uuml;bersicht</a></footer>
</body>
</html>

HTML;
