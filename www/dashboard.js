// Refreshes the dashboard's values every ten seconds from the values JSON,
// written as the server writes them into the page, and shows a banner while
// an alert of /api/alerts fires.
(function () {
  "use strict";

  var cards = Array.prototype.slice.call(document.querySelectorAll("[data-monitor]"));
  var stand = document.getElementById("stand");
  // The server's decimal separator, seen in a factor it wrote ("0,10").
  var faktor = document.body.getAttribute("data-faktor") || "";
  var seen = /^-?\d+([.,])\d\d$/.exec(faktor);
  var separator = seen ? seen[1] : ".";
  var pumpStates = { 0: "\u00DCber TmpLad", 1: "Ein", 2: "Aus", 3: "RLM \u00F6ffnet", 61: "auf Hand" };

  function text(kind, real) {
    var code = Math.trunc(real);
    switch (kind) {
      case "temp": return real.toFixed(2).replace(".", separator);
      case "int": return String(code);
      case "statepump": return pumpStates[code];
      case "pump": return code === 1 ? "Ein" : "Aus";
      case "door": return code === 1 ? "Geschlossen" : "Offen";
    }
    return undefined;
  }

  // Running pumps get a green mark, an open door an orange one.
  function mark(card) {
    var shown = card.querySelector(".wert").textContent;
    var door = card.getAttribute("data-kind") === "door";
    card.classList.toggle("on", !door && (shown === "Ein" || shown === "RLM \u00F6ffnet"));
    card.classList.toggle("alert", door && shown === "Offen");
  }

  function show(card, real) {
    var shown = text(card.getAttribute("data-kind"), real);
    if (shown !== undefined) {
      card.querySelector(".wert").textContent = shown;
    }
    mark(card);
    var fill = card.querySelector(".fill");
    if (fill) {
      fill.style.width = Math.max(0, Math.min(100, real)) + "%";
    }
  }

  function refresh() {
    var numbers = cards.map(function (c) { return c.getAttribute("data-monitor"); });
    fetch("/values.hox?Format=json&Monitor=" + numbers.join("-"), { cache: "no-store" })
      .then(function (r) {
        if (!r.ok) throw new Error("HTTP " + r.status);
        return r.json();
      })
      .then(function (doc) {
        var byIndex = {};
        doc.Data.forEach(function (m) { byIndex[m.Index] = m; });
        cards.forEach(function (card) {
          var m = byIndex[card.getAttribute("data-monitor")];
          if (m) show(card, m.Realwert);
        });
        stand.textContent = "Stand " + new Date().toLocaleTimeString("de-DE");
        stand.setAttribute("data-state", "ok");
      })
      .catch(function () {
        stand.textContent = "Keine Verbindung zum Server";
        stand.setAttribute("data-state", "error");
      });
  }

  var alarm = document.getElementById("alarm");
  var alarmList = document.getElementById("alarm-list");

  function since(iso) {
    var d = new Date(iso);
    return isNaN(d) ? "" : " (seit " + d.toLocaleString("de-DE") + ")";
  }

  // A service without alerts answers 404: then there is no banner.
  function refreshAlerts() {
    fetch("/api/alerts", { cache: "no-store" })
      .then(function (r) {
        if (!r.ok) throw new Error("HTTP " + r.status);
        return r.json();
      })
      .then(function (doc) {
        alarmList.textContent = "";
        doc.active.forEach(function (a) {
          var item = document.createElement("li");
          item.textContent = a.message + since(a.since);
          alarmList.appendChild(item);
        });
        alarm.hidden = doc.active.length === 0;
      })
      .catch(function () {
        alarm.hidden = true;
      });
  }

  function refreshAll() {
    refresh();
    refreshAlerts();
  }

  cards.forEach(mark);
  refreshAll();
  setInterval(refreshAll, 10000);
})();
