// Today's curves of the demo temperatures: a PNG drawn by the service from its
// day files (/graph.hox), sized to the page and fetched again every ten
// seconds, when new values have been logged.
(function () {
  "use strict";

  var img = document.getElementById("graph-temperatures");
  if (!img) return;
  // Kessel, Puffer oben, mitte, unten, Aussen: colours as the service reads
  // them ($BBGGRR written with "0x"), one scale up to 90 degrees.
  var query = "Monitor=12-20-21-22-30" +
    "&GraphColor=clRed-0x0C89E8-0x2FB8F2-clOlive-0xD67E1C" +
    "&Max=90&BackColor=clWhite&Legend=1&PicType=png";

  function load() {
    // The labels have a fixed pixel size, and the legend of five curves needs
    // about 680 pixels: a narrower page scrolls the picture sideways.
    var width = Math.max(680, Math.min(1200, Math.round(img.parentNode.clientWidth)));
    var height = Math.max(200, Math.round(width / 2.2));
    img.width = width;
    img.height = height;
    img.src = "/graph.hox?Width=" + width + "&Height=" + height + "&" + query +
      "&t=" + Date.now();
  }

  load();
  setInterval(load, 10000);
})();
