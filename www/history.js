// The history page: the chosen monitors over a chosen range from
// /api/history, drawn with uPlot. The service reduces every series to at most
// one bucket (min, avg, max) per pixel of the chart, so that a year draws as
// fast as a day; zooming or moving asks for the new range at that resolution.
// A newer request cancels the one before, so a fast zoom never shows an
// older answer. The page's address keeps the choice
// (history.html?Monitor=12-13&Start=...&End=...).
(function () {
  "use strict";

  var DAY = 86400000;
  // The longest range the service reduces to buckets: a hundred years.
  var MAX_DAYS = 36500;
  // An answer that takes longer than this shows that the page is loading.
  var BUSY_AFTER_MS = 100;
  var COLORS = ["#d9480f", "#1c7ed6", "#2b8a3e", "#e8890c", "#862e9c", "#0b7285", "#c2255c",
    "#5c940d"];
  // The service sends pages without a byte-order mark as Windows-1252: this
  // file stays ASCII, with escapes for the rest.
  var UNITS = { 1: "\u00b0", 2: "%", 6: "U/Min" };

  var chartBox = document.getElementById("chart");
  var statusLine = document.getElementById("status");
  var monitorBox = document.getElementById("monitors");
  var startInput = document.getElementById("start");
  var endInput = document.getElementById("end");
  var csvLink = document.getElementById("csv");

  var chosen = [];      // monitor numbers, in the order of the list
  var view = null;      // the range shown: {start, end} in ms
  var base = null;      // the range chosen with the controls, for a double click
  var plot = null;
  var request = 0;      // the number of the latest request; older answers are dropped
  var pending = null;   // the AbortController of the latest request until it is answered
  var busyTimer = 0;    // runs from the first unanswered request until the loading shows
  var ownScale = false; // set while the page itself sets the x scale
  var reloadTimer = 0;

  function setStatus(text, isError) {
    statusLine.textContent = text;
    statusLine.setAttribute("data-state", isError ? "error" : "ok");
  }

  // The chart says it is loading once the latest request has waited
  // BUSY_AFTER_MS; a request that replaces a waiting one keeps its start.
  function showBusy() {
    busyTimer = 0;
    chartBox.setAttribute("aria-busy", "true");
    setStatus("Lade \u2026", false);
  }

  function endBusy() {
    clearTimeout(busyTimer);
    busyTimer = 0;
    chartBox.setAttribute("aria-busy", "false");
  }

  // Cancels the request before, if it is still open, and returns the number
  // and the signal of the new one.
  function begin() {
    if (pending) pending.abort();
    pending = new AbortController();
    if (!busyTimer && chartBox.getAttribute("aria-busy") !== "true") {
      busyTimer = setTimeout(showBusy, BUSY_AFTER_MS);
    }
    return { id: ++request, signal: pending.signal };
  }

  // For the latest request alone: ends the loading and tells an error.
  function finish(mine, error) {
    if (mine.id !== request) return false;
    pending = null;
    endBusy();
    if (error && error.name !== "AbortError") setStatus(error.message, true);
    return true;
  }

  function pad(n, width) {
    var s = String(n);
    while (s.length < (width || 2)) s = "0" + s;
    return s;
  }

  // For the datetime-local inputs: local time without an offset.
  function localText(ms) {
    var d = new Date(ms);
    return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + "T" +
      pad(d.getHours()) + ":" + pad(d.getMinutes()) + ":" + pad(d.getSeconds());
  }

  function startOfDay(ms) {
    var d = new Date(ms);
    return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  }

  function clampRange(start, end) {
    if (end - start > MAX_DAYS * DAY) start = end - MAX_DAYS * DAY;
    if (end - start < 1000) end = start + 1000;
    return { start: Math.round(start), end: Math.round(end) };
  }

  function apiQuery(range, extra) {
    return "/api/history?Monitor=" + chosen.join("-") +
      "&Start=" + encodeURIComponent(new Date(range.start).toISOString()) +
      "&End=" + encodeURIComponent(new Date(range.end).toISOString()) + extra;
  }

  function remember() {
    var query = "?Monitor=" + chosen.join("-") +
      "&Start=" + encodeURIComponent(new Date(view.start).toISOString()) +
      "&End=" + encodeURIComponent(new Date(view.end).toISOString());
    history.replaceState(null, "", query);
    startInput.value = localText(view.start);
    endInput.value = localText(view.end);
    csvLink.href = apiQuery(view, "&Format=csv");
  }

  function chartWidth() {
    return Math.max(300, chartBox.clientWidth);
  }

  // One bucket per pixel of the plot; before the first chart the plot's
  // width is not known yet, and the chart's serves.
  function plotWidth() {
    return plot ? Math.max(1, plot.over.clientWidth) : chartWidth();
  }

  function chartHeight() {
    return Math.max(240, Math.min(520, Math.round(chartWidth() / 2.2)));
  }

  function formatValue(unit) {
    return function (u, v) {
      if (v == null) return "\u2013";
      return v.toLocaleString("de-DE", { maximumFractionDigits: 2 }) + (unit ? " " + unit : "");
    };
  }

  // Axis labels in German form: hours and minutes, the date under midnight,
  // days alone for steps of a day or more, months and years for longer steps.
  function timeLabels(u, splits, axis, space, step) {
    return splits.map(function (s) {
      var d = new Date(s * 1000);
      if (step >= 365 * 86400) return String(d.getFullYear());
      if (step >= 28 * 86400) return pad(d.getMonth() + 1) + "." + d.getFullYear();
      var date = pad(d.getDate()) + "." + pad(d.getMonth() + 1) + ".";
      if (step >= 86400) return date;
      var time = pad(d.getHours()) + ":" + pad(d.getMinutes()) +
        (step < 60 ? ":" + pad(d.getSeconds()) : "");
      return d.getHours() === 0 && d.getMinutes() === 0 && d.getSeconds() === 0 ?
        time + "\n" + date : time;
    });
  }

  function transparent(color) {
    return color + "33";
  }

  // uPlot's columns: the bucket times (seconds), then per series avg, min, max.
  function toColumns(answer) {
    var times = {};
    answer.Series.forEach(function (s) {
      s.Points.forEach(function (p) { times[p[0]] = true; });
    });
    var xs = Object.keys(times).map(Number).sort(function (a, b) { return a - b; });
    var row = {};
    xs.forEach(function (t, i) { row[t] = i; });
    var columns = [xs.map(function (t) { return t / 1000; })];
    answer.Series.forEach(function (s) {
      var avg = new Array(xs.length).fill(null);
      var min = new Array(xs.length).fill(null);
      var max = new Array(xs.length).fill(null);
      s.Points.forEach(function (p) {
        var i = row[p[0]];
        min[i] = p[1];
        avg[i] = p[2];
        max[i] = p[3];
      });
      columns.push(avg, min, max);
    });
    return columns;
  }

  function makeOptions(answer) {
    var series = [{ label: "Zeit", value: function (u, v) {
      return v == null ? "\u2013" : new Date(v * 1000).toLocaleString("de-DE");
    } }];
    var bands = [];
    answer.Series.forEach(function (s, i) {
      var color = COLORS[i % COLORS.length];
      var name = s.Einheit ? s.Name + " (" + s.Einheit + ")" : s.Name;
      var first = series.length;
      series.push({ label: name, stroke: color, width: 1.5, value: formatValue(s.Einheit) });
      series.push({ label: "min", stroke: transparent(color), width: 1,
        value: formatValue(s.Einheit) });
      series.push({ label: "max", stroke: transparent(color), width: 1,
        value: formatValue(s.Einheit) });
      bands.push({ series: [first + 2, first + 1], fill: transparent(color) });
    });
    return {
      width: chartWidth(),
      height: chartHeight(),
      series: series,
      bands: bands,
      scales: { x: { time: true } },
      axes: [{ values: timeLabels }, {}],
      // A double click goes back to the chosen range (bindGestures), not to
      // the data's extent.
      cursor: { drag: { x: true, y: false }, bind: { dblclick: function () { return null; } } },
      legend: { live: true },
      hooks: {
        setScale: [function (u, key) {
          // uPlot reports scales after the call that set them has returned,
          // so the page's own settings come here too: only a new range loads.
          if (key !== "x" || ownScale || u.scales.x.min == null) return;
          var range = clampRange(u.scales.x.min * 1000, u.scales.x.max * 1000);
          if (Math.abs(range.start - view.start) > 1 || Math.abs(range.end - view.end) > 1) {
            scheduleLoad(range);
          }
        }],
        ready: [function (u) { bindGestures(u); }]
      }
    };
  }

  function sameSeries(answer) {
    if (!plot || plot.series.length !== 1 + 3 * answer.Series.length) return false;
    return answer.Series.every(function (s, i) {
      var name = s.Einheit ? s.Name + " (" + s.Einheit + ")" : s.Name;
      return plot.series[1 + 3 * i].label === name;
    });
  }

  function draw(answer) {
    var columns = toColumns(answer);
    ownScale = true;
    try {
      if (sameSeries(answer)) {
        plot.setData(columns, false);
        plot.setScale("x", { min: view.start / 1000, max: view.end / 1000 });
      } else {
        if (plot) plot.destroy();
        plot = new uPlot(makeOptions(answer), columns, chartBox);
        plot.setScale("x", { min: view.start / 1000, max: view.end / 1000 });
      }
    } finally {
      ownScale = false;
    }
    var count = answer.Series.reduce(function (n, s) { return n + s.Points.length; }, 0);
    setStatus(count === 0 ? "Keine Werte in diesem Zeitraum" :
      new Date(view.start).toLocaleString("de-DE") + " bis " +
      new Date(view.end).toLocaleString("de-DE"), false);
  }

  // The buckets of a range, `points` of them at most.
  function fetchBuckets(range, points, signal) {
    return fetch(apiQuery(range, "&Points=" + points), { signal: signal })
      .then(function (response) {
        return response.text().then(function (text) {
          if (!response.ok) throw new Error(text || response.statusText);
          return JSON.parse(text);
        });
      });
  }

  function load(range) {
    if (chosen.length === 0) {
      setStatus("Bitte mindestens einen Wert w\u00e4hlen", true);
      return;
    }
    view = clampRange(range.start, range.end);
    remember();
    var mine = begin();
    fetchBuckets(view, plotWidth(), mine.signal)
      .then(function (answer) {
        if (finish(mine)) draw(answer);
      })
      .catch(function (error) {
        finish(mine, error);
      });
  }

  // The local midnight that begins the day of the first sample of the chosen
  // monitors up to `end`, or null when there is none. The service does not
  // name it, so the page asks for the longest range in buckets and then for
  // the first bucket with values in it, until that bucket lies within one
  // day: from a hundred years, two questions, up to five for a first sample
  // next to midnight.
  function findFirstDay(end, signal) {
    function within(range) {
      var points = plotWidth();
      return fetchBuckets(range, points, signal).then(function (answer) {
        var first = null;
        answer.Series.forEach(function (s) {
          if (s.Points.length > 0 && (first === null || s.Points[0][0] < first)) {
            first = s.Points[0][0];
          }
        });
        if (first === null) return null;
        // The service's buckets are this wide: the range's milliseconds,
        // both ends included, divided by the buckets asked for. A bucket's
        // start is rounded down, so its last millisecond is at most `last`.
        var width = Math.max(1, (range.end - range.start + 1) / points);
        var last = Math.min(range.end, Math.ceil(first + width));
        if (startOfDay(first) === startOfDay(last) || last - first >= range.end - range.start) {
          return startOfDay(first);
        }
        return within({ start: first, end: last });
      });
    }
    return within(clampRange(end - MAX_DAYS * DAY, end));
  }

  // From the first logged day of the chosen monitors to the end of today.
  function loadAll() {
    if (chosen.length === 0) {
      setStatus("Bitte mindestens einen Wert w\u00e4hlen", true);
      return;
    }
    var end = presetRange("day").end;
    var mine = begin();
    findFirstDay(end, mine.signal)
      .then(function (first) {
        if (mine.id !== request) return;
        if (first === null) {
          finish(mine);
          setStatus("Keine Werte gespeichert", false);
          return;
        }
        choose({ start: first, end: end });
      })
      .catch(function (error) {
        finish(mine, error);
      });
  }

  function scheduleLoad(range) {
    clearTimeout(reloadTimer);
    reloadTimer = setTimeout(function () { load(range); }, 250);
  }

  function choose(range) {
    base = clampRange(range.start, range.end);
    load(base);
  }

  // The x range shown, as the user moved it: a factor around a point, or a
  // shift.
  function zoomed(factor, atMs) {
    var start = atMs - (atMs - view.start) * factor;
    var end = atMs + (view.end - atMs) * factor;
    return clampRange(start, end);
  }

  // Shows a range at once with the data at hand, and loads it shortly: a
  // wheel or a finger gives many ranges in a row.
  function showNow(range) {
    view = range;
    ownScale = true;
    try {
      plot.setScale("x", { min: range.start / 1000, max: range.end / 1000 });
    } finally {
      ownScale = false;
    }
    scheduleLoad(range);
  }

  // The mouse wheel zooms around the cursor, Shift and a drag move; one
  // finger moves, two zoom.
  function bindGestures(u) {
    var over = u.over;
    over.addEventListener("wheel", function (e) {
      e.preventDefault();
      var at = u.posToVal(e.offsetX, "x") * 1000;
      showNow(zoomed(e.deltaY < 0 ? 0.8 : 1.25, at));
    }, { passive: false });
    over.addEventListener("dblclick", function () {
      if (base) load(base);
    });
    // Dragging with Shift moves the range; caught before uPlot's selection.
    u.root.addEventListener("mousedown", function (e) {
      if (!e.shiftKey || e.target !== over) return;
      e.stopPropagation();
      e.preventDefault();
      var fromX = e.clientX;
      var from = view;
      var msPerPx = (from.end - from.start) / over.getBoundingClientRect().width;
      function move(ev) {
        var shift = (ev.clientX - fromX) * msPerPx;
        showNow(clampRange(from.start - shift, from.end - shift));
      }
      function up() {
        document.removeEventListener("mousemove", move);
        document.removeEventListener("mouseup", up);
      }
      document.addEventListener("mousemove", move);
      document.addEventListener("mouseup", up);
    }, true);

    var touch = null;
    function touchState(e) {
      var rect = over.getBoundingClientRect();
      var xs = Array.prototype.map.call(e.touches, function (t) { return t.clientX - rect.left; });
      var mid = xs.reduce(function (a, b) { return a + b; }, 0) / xs.length;
      var spread = xs.length > 1 ? Math.abs(xs[0] - xs[1]) : 0;
      return { mid: mid, spread: spread, count: xs.length, range: view, width: rect.width };
    }
    over.addEventListener("touchstart", function (e) {
      touch = touchState(e);
    }, { passive: true });
    over.addEventListener("touchmove", function (e) {
      if (!touch) return;
      e.preventDefault();
      var now = touchState(e);
      if (now.count !== touch.count) {
        touch = now;
        return;
      }
      var span = touch.range.end - touch.range.start;
      var msPerPx = span / touch.width;
      var range = { start: touch.range.start - (now.mid - touch.mid) * msPerPx,
        end: touch.range.end - (now.mid - touch.mid) * msPerPx };
      if (now.count > 1 && now.spread > 10 && touch.spread > 10) {
        var factor = touch.spread / now.spread;
        var at = touch.range.start + touch.mid * msPerPx;
        range = { start: at - (at - range.start) * factor, end: at + (range.end - at) * factor };
      }
      showNow(clampRange(range.start, range.end));
    }, { passive: false });
    over.addEventListener("touchend", function () { touch = null; });
  }

  // Whole local days up to the end of today; a year is the 365 or 366 days
  // since this day a year ago.
  function presetRange(name) {
    var now = new Date(Date.now());
    var y = now.getFullYear();
    var m = now.getMonth();
    var d = now.getDate();
    var end = new Date(y, m, d + 1).getTime() - 1;
    if (name === "year") return { start: new Date(y - 1, m, d + 1).getTime(), end: end };
    var days = name === "month" ? 30 : name === "week" ? 7 : 1;
    return { start: new Date(y, m, d - (days - 1)).getTime(), end: end };
  }

  function showMonitors(list) {
    monitorBox.textContent = "";
    list.forEach(function (m) {
      var label = document.createElement("label");
      var box = document.createElement("input");
      box.type = "checkbox";
      box.value = m.Index;
      box.checked = chosen.indexOf(m.Index) >= 0;
      box.addEventListener("change", function () {
        chosen = Array.prototype.filter.call(monitorBox.querySelectorAll("input"),
          function (b) { return b.checked; }).map(function (b) { return Number(b.value); });
        if (view) load(view);
      });
      label.appendChild(box);
      var unit = UNITS[m.Einheit];
      label.appendChild(document.createTextNode(" " + m.Name + (unit ? " (" + unit + ")" : "")));
      monitorBox.appendChild(label);
    });
  }

  function fromAddress() {
    var params = new URLSearchParams(location.search);
    var monitors = (params.get("Monitor") || "").split("-").filter(Boolean).map(Number);
    var start = Date.parse(params.get("Start") || "");
    var end = Date.parse(params.get("End") || "");
    return {
      monitors: monitors.filter(function (n) { return !isNaN(n); }),
      range: isNaN(start) || isNaN(end) ? null : { start: start, end: end }
    };
  }

  document.querySelectorAll("[data-preset]").forEach(function (button) {
    button.addEventListener("click", function () {
      var name = button.getAttribute("data-preset");
      if (name === "all") {
        loadAll();
      } else {
        choose(presetRange(name));
      }
    });
  });
  document.getElementById("range").addEventListener("submit", function (e) {
    e.preventDefault();
    var start = new Date(startInput.value).getTime();
    var end = new Date(endInput.value).getTime();
    if (isNaN(start) || isNaN(end) || end < start) {
      setStatus("Bitte einen Anfang vor dem Ende w\u00e4hlen", true);
      return;
    }
    choose({ start: start, end: end });
  });
  document.getElementById("back").addEventListener("click", function () {
    var half = (view.end - view.start) / 2;
    load({ start: view.start - half, end: view.end - half });
  });
  document.getElementById("forward").addEventListener("click", function () {
    var half = (view.end - view.start) / 2;
    load({ start: view.start + half, end: view.end + half });
  });
  document.getElementById("zoom-out").addEventListener("click", function () {
    load(zoomed(2, (view.start + view.end) / 2));
  });
  // A new width is a new number of buckets.
  window.addEventListener("resize", function () {
    if (!plot) return;
    plot.setSize({ width: chartWidth(), height: chartHeight() });
    if (view) scheduleLoad(view);
  });

  var address = fromAddress();
  chosen = address.monitors;
  base = address.range ? clampRange(address.range.start, address.range.end) : presetRange("day");
  view = base;
  fetch("/values.json")
    .then(function (response) { return response.json(); })
    .then(function (doc) {
      var list = doc.SH || [];
      if (chosen.length === 0) {
        chosen = list.slice(0, 2).map(function (m) { return m.Index; });
      }
      showMonitors(list);
      load(base);
    })
    .catch(function () {
      setStatus("Die Liste der Werte ist nicht zu laden", true);
      load(base);
    });
})();
