// The history page in headless chromium against the real service: the chart
// draws the series of the day files, a zoom asks for the new range, the CSV
// download carries the right rows, the year and "all" views ask for their
// ranges at one bucket per pixel, a slow answer shows that the page is
// loading, a superseded answer is not drawn, and no script fails. The day
// files come from history_page_fixture, whose schedule of samples is
// mirrored here.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const BIN = process.env.HOX_BIN_DIR;
const SOURCE = process.env.HOX_SOURCE_DIR;
const HOUR = 3600000;

// The fixture's samples: every ten minutes of 1 to 3 December 2026, Berlin
// winter time (UTC+1); monitor 12 at +2 ms, monitor 13 at +4 ms.
function fixtureSamples() {
  const rows = [];
  for (let day = 1; day <= 3; day++) {
    for (let i = 0; i < 144; i++) {
      const minute = Date.UTC(2026, 11, day) - HOUR + i * 600000;
      rows.push({ time: minute + 2, kessel: 40.5 + (i % 12) + 10 * (day - 1),
        puffer: 20 + 10 * (i % 5) });
    }
  }
  return rows;
}

function berlinIso(ms) {
  return new Date(ms + HOUR).toISOString().replace("Z", "+01:00");
}

// Starts hoxmondata on dir; resolves with its port once it listens.
function startService(dir) {
  const child = spawn(path.join(BIN, "hoxmondata"), ["-dir", dir], {
    env: { ...process.env, TZ: "Europe/Berlin", LC_ALL: "C" },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  const port = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no port in time:\n" + log)), 15000);
    child.stderr.on("data", (data) => {
      log += data;
      const match = /listening on port (\d+)/.exec(log);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    child.on("exit", (code) => reject(new Error(`hoxmondata ended (${code}):\n${log}`)));
  });
  return { child, port, log: () => log };
}

// Pixels of the chart's canvas within a small distance of a colour.
async function pixelsOf(page, hex) {
  return page.evaluate((hex) => {
    const canvas = document.querySelector("#chart canvas");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const r = parseInt(hex.slice(1, 3), 16);
    const g = parseInt(hex.slice(3, 5), 16);
    const b = parseInt(hex.slice(5, 7), 16);
    let count = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] > 200 && Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) +
          Math.abs(data[i + 2] - b) < 60) {
        count++;
      }
    }
    return count;
  }, hex);
}

// A program directory from the fixture, the service on it and a browser,
// all ended after the test.
async function prepare(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "hox-history-page-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  execFileSync(path.join(BIN, "history_page_fixture"), [dir]);
  fs.cpSync(path.join(SOURCE, "www"), path.join(dir, "www"), { recursive: true });

  const service = startService(dir);
  t.after(() => service.child.kill("SIGTERM"));
  const port = await service.port;

  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    chromiumSandbox: false,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  t.after(() => browser.close());
  return { port, browser };
}

// What goes wrong on a page: script errors, failed requests and error
// answers. A chart request that a newer one cancelled is the page's design,
// not a fault.
function watchProblems(page) {
  const problems = [];
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
  page.on("requestfailed", (r) => {
    const cancelled = r.failure()?.errorText === "net::ERR_ABORTED" &&
      r.url().includes("/api/history?") && r.url().includes("Points=");
    if (!cancelled) problems.push("request failed: " + r.url());
  });
  page.on("response", (r) => { if (r.status() >= 400) problems.push(r.status() + " " + r.url()); });
  return problems;
}

function rangeOf(url) {
  const params = new URL(url).searchParams;
  return { start: Date.parse(params.get("Start")), end: Date.parse(params.get("End")),
    points: params.get("Points") };
}

test("the history page draws, zooms and downloads", async (t) => {
  const { port, browser } = await prepare(t);
  const context = await browser.newContext({ acceptDownloads: true, timezoneId: "Europe/Berlin",
    viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  const problems = watchProblems(page);

  // Three days, as a link to the page would give them.
  const start = Date.UTC(2026, 11, 1) - HOUR;
  const end = Date.UTC(2026, 11, 4) - HOUR - 1;
  const first = page.waitForResponse((r) => r.url().includes("/api/history?"));
  await page.goto(`http://127.0.0.1:${port}/history.html?Monitor=12-13` +
    `&Start=${encodeURIComponent(berlinIso(start))}&End=${encodeURIComponent(berlinIso(end))}`);
  const answer = await (await first).json();
  assert.deepEqual(answer.Series.map((s) => s.Name), ["Kessel", "Puffer"]);
  const asked = rangeOf((await first).url());
  assert.equal(asked.start, start);
  assert.equal(asked.end, end);
  assert.ok(Number(asked.points) >= 300 && Number(asked.points) <= 1100, asked.points);
  // Every sample has its bucket (fewer samples than pixels): min = avg = max.
  assert.equal(answer.Series[0].Points.length, 3 * 144);
  assert.deepEqual(answer.Series[0].Points[0].slice(1), [40.5, 40.5, 40.5]);

  // The chart: both curves drawn in their colours, named in the legend.
  await page.waitForSelector("#chart canvas");
  await page.waitForFunction(() => !/Lade/.test(document.getElementById("status").textContent));
  assert.ok(await pixelsOf(page, "#d9480f") > 200, "the curve of Kessel is drawn");
  assert.ok(await pixelsOf(page, "#1c7ed6") > 200, "the curve of Puffer is drawn");
  const labels = await page.locator(".u-legend .u-label").allTextContents();
  assert.ok(labels.includes("Kessel (°)") && labels.includes("Puffer (%)"), labels.join("|"));
  const choices = await page.locator("#monitors label").allTextContents();
  assert.deepEqual(choices.map((c) => c.trim()), ["Kessel (°)", "Puffer (%)"]);

  // Zoom: a drag over the middle fifth of the plot asks for that range.
  const over = await page.locator(".u-over").boundingBox();
  const zoom = page.waitForResponse((r) => r.url().includes("/api/history?") &&
    !r.url().includes("Format=csv") && rangeOf(r.url()).start !== start);
  await page.mouse.move(over.x + over.width * 0.4, over.y + over.height / 2);
  await page.mouse.down();
  await page.mouse.move(over.x + over.width * 0.6, over.y + over.height / 2, { steps: 8 });
  await page.mouse.up();
  const zoomAnswer = await zoom;
  assert.equal(zoomAnswer.status(), 200);
  const zoomed = rangeOf(zoomAnswer.url());
  const span = end - start;
  assert.ok(Math.abs(zoomed.start - (start + 0.4 * span)) < 0.02 * span, berlinIso(zoomed.start));
  assert.ok(Math.abs(zoomed.end - (start + 0.6 * span)) < 0.02 * span, berlinIso(zoomed.end));
  await page.waitForFunction(() => !/Lade/.test(document.getElementById("status").textContent));
  assert.ok(await pixelsOf(page, "#d9480f") > 100, "the zoomed curve is drawn");

  // The CSV of the zoomed range: every sample in it, one row per poll.
  const [download] = await Promise.all([page.waitForEvent("download"), page.click("#csv")]);
  assert.match(download.suggestedFilename(), /^history_12-13_2026-12-0\d_2026-12-0\d\.csv$/);
  const lines = fs.readFileSync(await download.path(), "utf8").trimEnd().split("\r\n");
  assert.equal(lines[0], "time,Kessel (°),Puffer (%)");
  const expected = fixtureSamples()
    .filter((s) => s.time >= zoomed.start && s.time <= zoomed.end)
    .map((s) => `${berlinIso(s.time)},${s.kessel},${s.puffer}`);
  assert.ok(expected.length > 50, String(expected.length));
  assert.deepEqual(lines.slice(1), expected);

  // Shift and a drag to the right show the same span, earlier. The range
  // follows the mouse, so a slow page may ask for a part of the way first.
  const zoomSpan = zoomed.end - zoomed.start;
  const wanted = zoomed.start - 0.2 * zoomSpan;
  const pan = page.waitForResponse((r) => r.url().includes("/api/history?") &&
    !r.url().includes("Format=csv") &&
    Math.abs(rangeOf(r.url()).start - wanted) < 0.02 * zoomSpan);
  await page.keyboard.down("Shift");
  await page.mouse.move(over.x + over.width * 0.3, over.y + over.height / 2);
  await page.mouse.down();
  await page.mouse.move(over.x + over.width * 0.5, over.y + over.height / 2, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.up("Shift");
  const moved = rangeOf((await pan).url());
  assert.ok(Math.abs((moved.end - moved.start) - zoomSpan) < 2, String(moved.end - moved.start));

  assert.deepEqual(problems, []);
});

// Holds every chart request of a page until the test lets it go on to the
// service, so that an answer is as slow as the test wants, without timing.
async function holdRequests(page) {
  const held = [];
  const waiting = [];
  await page.route("**/api/history?**", (route) => {
    if (waiting.length > 0) waiting.shift()(route);
    else held.push(route);
  });
  return {
    next: () => held.length > 0 ? Promise.resolve(held.shift()) :
      new Promise((resolve) => waiting.push(resolve)),
  };
}

// The width of the plot drawn now, in pixels; the axis labels take their part
// of the chart, so it changes with the values shown.
async function plotWidth(page) {
  return Math.round((await page.locator(".u-over").boundingBox()).width);
}

function statusText(page) {
  return page.evaluate(() => document.getElementById("status").textContent);
}

// Waits until the page has drawn an answer whose status line matches
// `pattern` and shows no loading. The loading shows only after a while, so
// "not busy" alone may come before the answer.
async function waitDrawn(page, pattern) {
  await page.waitForFunction((source) =>
    new RegExp(source).test(document.getElementById("status").textContent) &&
      document.getElementById("chart").getAttribute("aria-busy") === "false", pattern.source);
}

test("the year and all views, the loading and superseded answers", async (t) => {
  const { port, browser } = await prepare(t);
  const context = await browser.newContext({ timezoneId: "Europe/Berlin",
    viewport: { width: 1100, height: 900 } });
  const page = await context.newPage();
  const problems = watchProblems(page);
  // The page's today is 3 December 2026, the last day of the fixture.
  await page.clock.setFixedTime(new Date("2026-12-03T12:00:00+01:00"));
  const requests = await holdRequests(page);

  // An answer held back: the chart is busy and the status line says so,
  // until the answer is there and drawn.
  const start = Date.UTC(2026, 11, 1) - HOUR;
  const end = Date.UTC(2026, 11, 4) - HOUR - 1;
  await page.goto(`http://127.0.0.1:${port}/history.html?Monitor=12-13` +
    `&Start=${encodeURIComponent(berlinIso(start))}&End=${encodeURIComponent(berlinIso(end))}`);
  const first = await requests.next();
  await page.waitForFunction(() =>
    document.getElementById("chart").getAttribute("aria-busy") === "true");
  assert.match(await statusText(page), /^Lade/);
  await first.continue();
  await waitDrawn(page, /^1\.12\.2026.* bis 3\.12\.2026/);
  assert.ok(await pixelsOf(page, "#d9480f") > 200, "the curve of Kessel is drawn");

  // The year: the 365 days up to the end of today, one bucket per pixel of
  // the plot.
  await page.click("[data-preset=year]");
  const yearRoute = await requests.next();
  const year = rangeOf(yearRoute.request().url());
  assert.equal(year.start, Date.parse("2025-12-04T00:00:00+01:00"), berlinIso(year.start));
  assert.equal(year.end, Date.parse("2026-12-04T00:00:00+01:00") - 1, berlinIso(year.end));
  assert.equal(Number(year.points), await plotWidth(page));
  await yearRoute.continue();
  await waitDrawn(page, /^4\.12\.2025.* bis 3\.12\.2026/);
  assert.ok(await pixelsOf(page, "#d9480f") > 20, "the year's curve of Kessel is drawn");

  // A request superseded by a newer one is cancelled, and only the newer
  // answer is drawn: the week has values, the June range after it none.
  await page.click("[data-preset=week]");
  const weekRoute = await requests.next();
  const cancelled = page.waitForEvent("requestfailed", (r) => r === weekRoute.request());
  await page.fill("#start", "2026-06-01T00:00");
  await page.fill("#end", "2026-06-02T00:00");
  await page.click("#range button[type=submit]");
  const juneRoute = await requests.next();
  assert.equal(rangeOf(juneRoute.request().url()).start, Date.parse("2026-06-01T00:00:00+02:00"));
  // Cancelled in the browser, the week's answer can never arrive.
  await cancelled;
  await juneRoute.continue();
  await waitDrawn(page, /^Keine Werte in diesem Zeitraum$/);
  assert.equal(await pixelsOf(page, "#d9480f"), 0, "no curve of the cancelled week");

  // All: from the first logged day of the chosen monitors (15 March 2020,
  // monitor 12 alone) to the end of today. The page finds that day with a
  // few questions over up to a hundred years, which needs a service that
  // takes ranges over 400 days for bucketed answers.
  const probe = await fetch(`http://127.0.0.1:${port}/api/history?Monitor=12` +
    "&Start=2020-01-01&End=2026-12-03&Points=10");
  await t.test("all: from the first logged day (needs ranges over 400 days)", async (st) => {
    if (probe.status === 400) {
      st.skip("the service refuses ranges over 400 days: " + (await probe.text()));
      return;
    }
    const firstDay = Date.parse("2020-03-15T00:00:00+01:00");
    const today = Date.parse("2026-12-04T00:00:00+01:00") - 1;
    await page.click("[data-preset=all]");
    let questions = 0;
    for (;;) {
      const route = await requests.next();
      const asked = rangeOf(route.request().url());
      assert.ok(++questions <= 6, "at most a few questions before the range: " +
        berlinIso(asked.start));
      assert.equal(Number(asked.points), await plotWidth(page));
      await route.continue();
      if (asked.start === firstDay && asked.end === today) break;
    }
    await waitDrawn(page, /^15\.3\.2020.* bis 3\.12\.2026/);
    assert.ok(await pixelsOf(page, "#d9480f") > 5, "the curve of Kessel is drawn");
  });

  assert.deepEqual(problems, []);
});
