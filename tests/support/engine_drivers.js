// SPDX-License-Identifier: MIT
// The browsers that the page's tests (check_page.js) run the page in, each
// behind the same calls, so that one case runs in all three:
//
//   const driver = await startDriver("chromium" | "firefox" | "webkit", args, work);
//   await driver.open(url);                  // loads the page, waits for its load
//   await driver.run(fn, ...args);           // fn runs in the page; its result comes back as JSON
//   await driver.waitFor(fn, ...args);       // until fn, run in the page, returns something true
//   await driver.setFiles(selector, paths);  // real files into a file input
//   await driver.clickAt(x, y);              // a pointer's click at a point of the window
//   await driver.wheel(x, y, dx, dy);        // the mouse wheel turned over a point, by pixels
//   await click(driver, selector);           // the element scrolled into view, then clicked
//   await driver.type(selector, text);       // typed over what a field holds, key by key
//   await driver.press(keys);                // keys as Playwright names them: "Enter", "Shift+Tab",
//                                            //   "ArrowDown", "PageUp", "Home", "Escape", " ", "a"...
//   await driver.setSize(width, height);     // the window's inner size, in CSS pixels, at least
//                                            //   driver.narrowest wide (WebKit's: 447)
//   await driver.download(selector);         // clicks it: {name, bytes} of the file saved
//   await driver.requests();                 // every URL that the page asked for
//   await driver.close();
//
// fn goes to the page as its source text (the page's policy forbids eval,
// and the drivers' scripts are not bound by it): it may use only its
// arguments and the page. driver.name is "Chromium", "Firefox" or "WebKit";
// driver.watchesLoad says whether watchPage ran before the page's own
// script (not in WebKit); window.testErrors, testViolations and testBlobs
// are what it saw. Chromium's driver also gives its playwright-core
// objects (driver.page, driver.context, driver.browser, driver.playwright)
// for the cases that only Chromium can run.
//
// Chromium (Debian's, headless) is driven by playwright-core; Firefox
// (Debian's firefox-esr, headless) is spoken to over WebDriver BiDi with
// ws; WebKitGTK's MiniBrowser is driven by WebKitWebDriver over classic
// WebDriver, on an Xvfb display of its own. Each start takes the paths it
// needs as check_page.js's options name them (npm_dir, chromium; firefox;
// xvfb, webkit_driver, minibrowser) and a folder of the test's own for the
// browser's profile, settings and downloads.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const net = require("net");
const path = require("path");

// How long a wait may go on before the browser is taken to hang: the
// HANG_LIMIT of support/tolvarin_test.py, 10 minutes, far above any honest
// wait (the slowest case takes 30 s on two busy cores).
const HANG_MS = 600 * 1000;

function guarded(promise, what) {
  let timer;
  const guard = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`no end after ${HANG_MS / 1000} s: ${what}`)), HANG_MS);
  });
  return Promise.race([promise, guard]).finally(() => clearTimeout(timer));
}

// Waits for a process of the test's own to end, killed if it hangs.
async function ended(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exit = new Promise(resolve => child.on("exit", resolve));
  await guarded(exit, "a browser's end").catch(async () => {
    child.kill("SIGKILL");
    await exit;
  });
}

// Each browser, driver and display starts in a process group of its own,
// ended whole with its close (a browser's helper processes too) and, were
// the test to stop before that (an error in a start, a signal), at its exit.
const groups = new Set();

function launch(command, argv, options) {
  const child = childProcess.spawn(command, argv, {...options, detached: true});
  groups.add(child.pid);
  return child;
}

function endGroup(id) {
  try {
    process.kill(-id, "SIGKILL");
  } catch (error) {
    // none of it left
  }
  groups.delete(id);
}

process.on("exit", () => { for (const id of [...groups]) endGroup(id); });
for (const [signal, number] of [["SIGINT", 2], ["SIGTERM", 15], ["SIGHUP", 1]]) {
  process.on(signal, () => process.exit(128 + number));
}

// How often a wait looks again at its condition (a file saved, a driver
// listening, something in the page): no limit, only the pace of the looks.
const POLL_MS = 20;
const nextLook = () => new Promise(resolve => setTimeout(resolve, POLL_MS));

// WebDriver's codes of the keys that Playwright names.
const KEY_CODES = {
  Backspace: "\uE003", Tab: "\uE004", Enter: "\uE007", Shift: "\uE008", Control: "\uE009", Alt: "\uE00A",
  Escape: "\uE00C", Space: " ", PageUp: "\uE00E", PageDown: "\uE00F", End: "\uE010", Home: "\uE011",
  ArrowLeft: "\uE012", ArrowUp: "\uE013", ArrowRight: "\uE014", ArrowDown: "\uE015", Delete: "\uE017",
};

// A key press as WebDriver's key actions: "Shift+Tab" holds Shift down
// about Tab. A single character is itself (" " too).
function keyActions(keys) {
  const parts = keys.length === 1 ? [keys] : keys.split("+");
  const values = parts.map(part => {
    if (part.length === 1) return part;
    if (!(part in KEY_CODES)) throw new Error(`no such key: ${part}`);
    return KEY_CODES[part];
  });
  return [...values.map(value => ({type: "keyDown", value})),
          ...values.reverse().map(value => ({type: "keyUp", value}))];
}

// Resolves with the first match of pattern in what stream writes, or
// rejects when the process ends before it.
function readUntil(child, stream, pattern, what) {
  return guarded(new Promise((resolve, reject) => {
    let text = "";
    stream.setEncoding("utf8");
    stream.on("data", chunk => {
      text += chunk;
      const match = pattern.exec(text);
      if (match) resolve(match);
    });
    child.on("exit", status => reject(new Error(`${what} ended (${status}) before it was ready: ${text.slice(-2000)}`)));
  }), what);
}

// An in-page function's call as script text: its result comes back as JSON,
// whatever the driver's own way of returning values.
const callText = (fn, args) =>
  `Promise.resolve((${fn})(...${JSON.stringify(args)})).then(value => JSON.stringify(value === undefined ? null : value))`;

// Resolves when fn, run in the page, returns something true (a signal of
// the page's, as summary.dataset.shown), with that value, or with false
// after LOOKS_PER_CALL looks: the wait goes on in calls of that many looks,
// so that one that hangs says what the page showed meanwhile.
const LOOKS_PER_CALL = 50;
const waitInPage = (fn, args) => `new Promise((resolve, reject) => {
  let looks = 0;
  const check = () => {
    try {
      const value = (${fn})(...${JSON.stringify(args)});
      if (value || ++looks >= ${LOOKS_PER_CALL}) resolve(JSON.stringify(value || false));
      else setTimeout(check, ${POLL_MS});
    } catch (error) { reject(error); }
  };
  check();
})`;

// What the page shows, for a wait that does not end.
function pageState() {
  const text = id => document.getElementById(id) && document.getElementById(id).textContent;
  return {summary: text("summary"), shown: document.getElementById("summary").dataset.shown,
          progress: text("progress-text"), held: window.heldReads && window.heldReads.length,
          readsDone: window.readsDone};
}

// Waits, with evaluate(script) of the driver, for fn to return something
// true in the page.
async function waitWith(evaluate, fn, args) {
  const until = Date.now() + HANG_MS;
  for (;;) {
    const value = await evaluate(waitInPage(fn, args));
    if (value) return value;
    if (Date.now() > until) {
      const state = await evaluate(callText(pageState, [])).catch(error => error.message);
      throw new Error(`no end after ${HANG_MS / 1000} s of a wait for ${fn}; the page: ${JSON.stringify(state)}`);
    }
  }
}

// In the page before its own script where the driver can (Firefox), else
// just after its load (WebKit): every violation of the page's policy, and
// its script's errors, and the size of every blob that the page makes (a
// download's, for the test to know when the saved file is whole).
function watchPage() {
  if (window.testViolations) return;
  window.testViolations = [];
  window.testBlobs = [];
  window.testErrors = [];
  window.addEventListener("error", event => window.testErrors.push(String(event.message)));
  window.addEventListener("unhandledrejection", event => window.testErrors.push(String(event.reason)));
  document.addEventListener("securitypolicyviolation", event => {
    window.testViolations.push(`${event.violatedDirective} blocked ${event.blockedURI || "inline"}`);
  });
  const make = URL.createObjectURL;
  URL.createObjectURL = function (blob) {
    window.testBlobs.push(blob.size);
    return make.call(URL, blob);
  };
}

// Firefox: WebDriver BiDi is built in; it listens on a port of its own
// choosing, which it names on its standard error.
async function startFirefox(args, work) {
  const WebSocket = require(path.join(path.resolve(args.npm_dir), "node_modules", "ws"));
  const profile = path.join(work, "firefox-profile");
  const saved = path.join(work, "downloads");
  fs.mkdirSync(profile);
  fs.mkdirSync(saved);
  // Nothing of Firefox's own may reach the network: its services are off,
  // every name resolves to the loopback, and a request goes to a proxy at
  // a port where nothing listens.
  const nowhere = await freePort();
  const prefs = {
    "network.proxy.type": 1, "network.proxy.no_proxies_on": "", "network.proxy.socks_remote_dns": true,
    "network.proxy.http": "127.0.0.1", "network.proxy.http_port": nowhere,
    "network.proxy.ssl": "127.0.0.1", "network.proxy.ssl_port": nowhere,
    "network.proxy.socks": "127.0.0.1", "network.proxy.socks_port": nowhere,
    "network.trr.mode": 5, "network.dns.disablePrefetch": true, "network.predictor.enabled": false,
    "network.dns.use_https_rr_as_altsvc": false, "network.dns.native_https_query": false,
    "network.http.speculative-parallel-limit": 0, "network.dns.forceResolve": "127.0.0.1",
    "network.captive-portal-service.enabled": false, "network.connectivity-service.enabled": false,
    "browser.safebrowsing.malware.enabled": false, "browser.safebrowsing.phishing.enabled": false,
    "browser.safebrowsing.downloads.enabled": false, "browser.safebrowsing.downloads.remote.enabled": false,
    "browser.safebrowsing.provider.mozilla.updateURL": "", "browser.region.network.url": "",
    "browser.search.update": false, "geo.provider.network.url": "", "dom.push.connection.enabled": false,
    "datareporting.policy.dataSubmissionEnabled": false, "datareporting.healthreport.uploadEnabled": false,
    "toolkit.telemetry.enabled": false, "app.update.disabledForTesting": true,
    "extensions.update.enabled": false, "extensions.getAddons.cache.enabled": false,
    "services.settings.server": `http://127.0.0.1:${nowhere}/`, "app.normandy.enabled": false,
  };
  fs.writeFileSync(path.join(profile, "user.js"), Object.entries(prefs)
    .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});\n`).join(""));
  const child = launch(args.firefox, ["--headless", "--no-remote", "--profile", profile,
                                                  "--remote-debugging-port=0"],
                                   {stdio: ["ignore", "ignore", "pipe"], env: {...process.env, HOME: work}});
  const listening = await readUntil(child, child.stderr, /WebDriver BiDi listening on (ws:\/\/\S+)/, "firefox");
  // Connected with no Origin header: Firefox refuses any that it is given.
  // It names the host "localhost" where that has an IPv6 address too, yet
  // may listen on one loopback address only: each is tried in turn.
  const named = new URL(listening[1]);
  const hosts = [...new Set([named.hostname, "127.0.0.1", "[::1]"])];
  let socket, refused = [];
  for (const host of hosts) {
    const tried = new WebSocket(`ws://${host}:${named.port}/session`);
    const opened = await guarded(new Promise(resolve => {
      tried.on("open", () => resolve(true));
      tried.on("error", error => { refused.push(`${host}: ${error.message}`); resolve(false); });
    }), "firefox's BiDi socket");
    if (opened) {
      socket = tried;
      break;
    }
  }
  if (!socket) throw new Error(`cannot reach Firefox's BiDi at ${listening[1]}: ${refused.join(", ")}`);
  let last = 0;
  const pending = new Map(), listeners = [];
  socket.on("message", data => {
    const message = JSON.parse(data);
    if (message.id !== undefined && pending.has(message.id)) {
      const {resolve, reject, method} = pending.get(message.id);
      pending.delete(message.id);
      if (message.type === "error") reject(new Error(`${method}: ${message.error}: ${message.message}`));
      else resolve(message.result);
    } else if (message.type === "event") {
      for (const listener of listeners.slice()) listener(message);
    }
  });
  socket.on("close", () => {
    for (const {reject, method} of pending.values()) reject(new Error(`${method}: firefox closed its socket`));
  });
  // A hang names the call, and the script that it ran.
  const send = (method, params) => guarded(new Promise((resolve, reject) => {
    pending.set(++last, {resolve, reject, method});
    socket.send(JSON.stringify({id: last, method, params}));
  }), method + (params && params.expression ? ` of ${params.expression.slice(0, 300)}` : ""));

  await send("session.new", {capabilities: {}});
  const context = (await send("browsingContext.getTree", {})).contexts[0].context;
  await send("browser.setDownloadBehavior", {downloadBehavior: {type: "allowed", destinationFolder: saved}});
  await send("session.subscribe", {events: ["network.beforeRequestSent", "browsingContext.downloadEnd"]});
  await send("script.addPreloadScript", {functionDeclaration: `() => (${watchPage})()`});
  const requests = [];
  listeners.push(message => {
    if (message.method === "network.beforeRequestSent") requests.push(message.params.request.url);
  });

  const evaluate = async expression => {
    const result = await send("script.evaluate", {expression, target: {context}, awaitPromise: true,
                                                  userActivation: true});
    if (result.type === "exception") {
      throw new Error(`in the page: ${result.exceptionDetails.text}\n` +
                      JSON.stringify(result.exceptionDetails.stackTrace || {}).slice(0, 1000));
    }
    return result.result;
  };
  const json = async expression => JSON.parse((await evaluate(expression)).value);
  const element = async selector => {
    const node = await evaluate(`document.querySelector(${JSON.stringify(selector)})`);
    if (node.type !== "node") throw new Error(`no ${selector} in the page`);
    return {sharedId: node.sharedId};
  };
  const keys = async text => {
    const actions = [];
    for (const key of text) actions.push({type: "keyDown", value: key}, {type: "keyUp", value: key});
    await send("input.performActions", {context, actions: [{type: "key", id: "keyboard", actions}]});
  };
  const driver = {
    name: "Firefox",
    opened: [],
    watchesLoad: true,
    narrowest: 0,
    async open(url) {
      driver.opened.push(url);
      await send("browsingContext.navigate", {context, url, wait: "complete"});
    },
    run: (fn, ...fnArgs) => json(callText(fn, fnArgs)),
    waitFor: (fn, ...fnArgs) => waitWith(json, fn, fnArgs),
    async setFiles(selector, files) {
      await send("input.setFiles", {context, element: await element(selector), files});
    },
    // A pointer's click at a point of the window.
    async clickAt(x, y) {
      await send("input.performActions", {context, actions: [{type: "pointer", id: "mouse", actions: [
        {type: "pointerMove", x, y, origin: "viewport"}, {type: "pointerDown", button: 0},
        {type: "pointerUp", button: 0}]}]});
      await send("input.releaseActions", {context});
    },
    // Typed over what the field holds.
    async type(selector, text) {
      await click(driver, selector);
      await evaluate(`document.querySelector(${JSON.stringify(selector)}).select()`);
      await keys("\uE003" + text);
    },
    // The file that Firefox saves, named by its downloadEnd event.
    async download(selector) {
      for (const file of fs.readdirSync(saved)) fs.rmSync(path.join(saved, file));
      const ended = new Promise(resolve => {
        const listener = message => {
          if (message.method !== "browsingContext.downloadEnd") return;
          listeners.splice(listeners.indexOf(listener), 1);
          resolve(message.params);
        };
        listeners.push(listener);
      });
      await click(driver, selector);
      const end = await guarded(ended, `the download by ${selector}`);
      if (end.status !== "complete") throw new Error(`the download by ${selector} ended ${end.status}`);
      return {name: path.basename(end.filepath), bytes: fs.readFileSync(end.filepath)};
    },
    async wheel(x, y, deltaX, deltaY) {
      await send("input.performActions", {context, actions: [{type: "wheel", id: "wheel", actions: [
        {type: "scroll", x, y, deltaX, deltaY, origin: "viewport"}]}]});
    },
    async press(keys) {
      await send("input.performActions", {context, actions: [{type: "key", id: "keyboard",
                                                              actions: keyActions(keys)}]});
      await send("input.releaseActions", {context});
    },
    async setSize(width, height) {
      await send("browsingContext.setViewport", {context, viewport: {width, height}});
    },
    requests: () => requests.slice(),
    async close() {
      await send("browser.close", {}).catch(() => {});
      socket.close();
      await ended(child);
      endGroup(child.pid);
    },
  };
  return driver;
}

// A free port for WebKitWebDriver, which takes one on its command line.
const freePort = () => new Promise((resolve, reject) => {
  const server = net.createServer().on("error", reject).listen(0, "127.0.0.1", () => {
    const {port} = server.address();
    server.close(() => resolve(port));
  });
});

function webdriverRequest(port, method, route, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? null : JSON.stringify(body);
    const request = http.request({host: "127.0.0.1", port, method, path: route,
                                  headers: data ? {"Content-Type": "application/json",
                                                   "Content-Length": Buffer.byteLength(data)} : {}},
                                 response => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", chunk => { text += chunk; });
      response.on("end", () => {
        let answer;
        try {
          answer = JSON.parse(text);
        } catch (error) {
          reject(new Error(`${method} ${route}: ${response.statusCode} ${text.slice(0, 500)}`));
          return;
        }
        if (answer.value && answer.value.error) {
          reject(new Error(`${method} ${route}: ${answer.value.error}: ${answer.value.message}`));
        } else {
          resolve(answer.value);
        }
      });
    });
    request.on("error", reject);
    if (data) request.write(data);
    request.end();
  });
}

// WebKit: MiniBrowser needs a display, here an Xvfb of its own whose
// number it picks and writes on a pipe (no race with another display, as
// two tests at once would have with xvfb-run -a); with a screen this size
// the page's layout and screenshots are a desktop's. Downloads go to the
// folder that XDG_DOWNLOAD_DIR names.
async function startWebKit(args, work) {
  const saved = path.join(work, "downloads");
  const config = path.join(work, "config");
  fs.mkdirSync(saved);
  fs.mkdirSync(config);
  fs.writeFileSync(path.join(config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${saved}"\n`);
  const xvfb = launch(args.xvfb, ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                  {stdio: ["ignore", "ignore", "pipe", "pipe"]});
  const display = (await readUntil(xvfb, xvfb.stdio[3], /^(\d+)\n/, "Xvfb"))[1];
  const env = {...process.env, DISPLAY: ":" + display, HOME: work, XDG_CONFIG_HOME: config, MESA_SHADER_CACHE_DISABLE: "true",
               XDG_CACHE_HOME: path.join(work, "cache"), XDG_DATA_HOME: path.join(work, "data-home")};
  delete env.WAYLAND_DISPLAY;
  let driverProcess, port, said = "";
  // The port found free may be taken again before the driver binds it.
  for (let attempt = 0; ; ++attempt) {
    port = await freePort();
    driverProcess = launch(args.webkit_driver, ["--port=" + port], {env, stdio: ["ignore", "pipe", "pipe"]});
    driverProcess.stdout.setEncoding("utf8");
    driverProcess.stderr.setEncoding("utf8");
    driverProcess.stdout.on("data", chunk => { said += chunk; });
    driverProcess.stderr.on("data", chunk => { said += chunk; });
    const ready = await guarded((async () => {
      while (driverProcess.exitCode === null) {
        try {
          await webdriverRequest(port, "GET", "/status");
          return true;
        } catch (error) {
          await nextLook();
        }
      }
      return false;
    })(), "WebKitWebDriver's start");
    if (ready) break;
    endGroup(driverProcess.pid);
    if (attempt === 4) throw new Error(`WebKitWebDriver did not start: ${said}`);
  }
  const session = await guarded(webdriverRequest(port, "POST", "/session", {capabilities: {alwaysMatch: {
    "webkitgtk:browserOptions": {binary: args.minibrowser, args: ["--automation"]}}}}), "a MiniBrowser session");
  const id = session.sessionId;
  const call = (method, route, body) =>
    guarded(webdriverRequest(port, method, `/session/${id}${route}`, body),
            `${method} ${route}` + (body && typeof body.script === "string" ? ` of ${body.script.slice(0, 300)}` : ""));
  // The page's own waits are guarded here, not by the driver's 30 s.
  await call("POST", "/timeouts", {script: HANG_MS, pageLoad: HANG_MS});
  const execute = async text => {
    const answer = await call("POST", "/execute/async", {args: [], script: `const done = arguments[0];
      (${text}).then(value => done({value}), error => done({error: String(error && error.stack || error)}));`});
    if (answer.error) throw new Error(`in the page: ${answer.error}`);
    return JSON.parse(answer.value);
  };
  const element = async selector => {
    const found = await call("POST", "/element", {using: "css selector", value: selector});
    return Object.values(found)[0];
  };
  const driver = {
    name: "WebKit",
    opened: [],
    watchesLoad: false,
    async open(url) {
      driver.opened.push(url);
      await call("POST", "/url", {url});
      await execute(callText(watchPage, []));
    },
    run: (fn, ...fnArgs) => execute(callText(fn, fnArgs)),
    waitFor: (fn, ...fnArgs) => waitWith(execute, fn, fnArgs),
    // Paths as typed into the input, one a line.
    async setFiles(selector, files) {
      await call("POST", `/element/${await element(selector)}/value`, {text: files.join("\n")});
    },
    async clickAt(x, y) {
      await call("POST", "/actions", {actions: [{type: "pointer", id: "mouse", parameters: {pointerType: "mouse"},
        actions: [{type: "pointerMove", x, y, origin: "viewport"}, {type: "pointerDown", button: 0},
                  {type: "pointerUp", button: 0}]}]});
      await call("DELETE", "/actions");
    },
    // Typed over what the field holds: Control+A, Backspace, the text (a
    // clear by the driver would fire no input event).
    async type(selector, text) {
      await click(driver, selector);
      await call("POST", `/element/${await element(selector)}/value`, {text: "\uE009a\uE009\uE003" + text});
    },
    // Classic WebDriver says nothing of downloads: the saved file is whole
    // once it holds as many bytes as the blob that the page made for it.
    async download(selector) {
      for (const file of fs.readdirSync(saved)) fs.rmSync(path.join(saved, file));
      const before = await execute(callText(() => window.testBlobs.length, []));
      await click(driver, selector);
      const size = await driver.waitFor(before => window.testBlobs.length > before && [window.testBlobs[before]],
                                        before);
      const whole = await guarded((async () => {
        for (;;) {
          const files = fs.readdirSync(saved).filter(file => fs.statSync(path.join(saved, file)).size === size[0]);
          if (files.length) return files[0];
          await nextLook();
        }
      })(), `the download by ${selector}`);
      return {name: whole, bytes: fs.readFileSync(path.join(saved, whole))};
    },
    async wheel(x, y, deltaX, deltaY) {
      await call("POST", "/actions", {actions: [
        {type: "pointer", id: "mouse", parameters: {pointerType: "mouse"},
         actions: [{type: "pointerMove", x, y, origin: "viewport"}, {type: "pause", duration: 0}]},
        {type: "wheel", id: "wheel", actions: [{type: "pause", duration: 0},
                                               {type: "scroll", x, y, deltaX, deltaY, origin: "viewport"}]}]});
      await call("DELETE", "/actions");
    },
    // WebKitGTK names Shift+Tab's key "Unidentified" (its code is "Tab",
    // and focus moves back as it should).
    async press(keys) {
      await call("POST", "/actions", {actions: [{type: "key", id: "keyboard", actions: keyActions(keys)}]});
      await call("DELETE", "/actions");
    },
    // Classic WebDriver sets the window's outer size, and the page takes
    // the new inner size some time after the call returns (long after on a
    // busy machine). So the window's frame, its outer size less the page's
    // inner size, is measured only from a reading that holds still: two
    // looks in a row alike, the frame not below nothing, and after a resize
    // asked of the window, the page no longer at the size it had before
    // it. The outer size asked for is the inner one plus that frame, and
    // the wait goes on, a look each POLL_MS, until the page's inner size is
    // the one asked for. A reading taken mid-resize is never used: from
    // the page's old size an outer width could come out below zero, which
    // the driver refuses ("Invalid width value"). MiniBrowser's window is
    // never narrower than its toolbar (447 px here): a case that needs a
    // phone's width asks driver.narrowest first.
    narrowest: 447,
    async setSize(width, height) {
      if (width < driver.narrowest) {
        throw new Error(`WebKit's window does not take an inner size of ${width}x${height}: ` +
                        `MiniBrowser's is at least ${driver.narrowest} px wide`);
      }
      const sameSize = (a, b) => a[0] === b[0] && a[1] === b[1];
      let last = null, before = null, asked = null;
      await guarded((async () => {
        for (;;) {
          const inner = await execute(callText(() => [innerWidth, innerHeight], []));
          if (sameSize(inner, [width, height])) return;
          const rect = await call("GET", "/window/rect");
          const reading = {outer: [rect.width, rect.height], inner};
          const still = last && sameSize(reading.outer, last.outer) && sameSize(inner, last.inner) &&
                        rect.width >= inner[0] && rect.height >= inner[1] &&
                        (!before || sameSize(before.outer, asked) || !sameSize(inner, before.inner));
          last = reading;
          if (still) {
            const outer = [width + rect.width - inner[0], height + rect.height - inner[1]];
            if (!asked || !sameSize(outer, asked)) {
              before = reading;
              asked = outer;
              last = null;
              await call("POST", "/window/rect", {width: outer[0], height: outer[1]});
            }
          }
          await nextLook();
        }
      })(), `WebKit's window to take an inner size of ${width}x${height}`);
    },
    // Classic WebDriver sees no request: the page's own record of what it
    // fetched (every resource, at load too) stands in.
    requests: () => execute(callText(() => performance.getEntriesByType("resource").map(entry => entry.name), [])),
    async close() {
      await call("DELETE", "").catch(() => {});
      for (const child of [driverProcess, xvfb]) {
        if (child.exitCode === null && child.signalCode === null) child.kill();
        await ended(child);
        endGroup(child.pid);
      }
    },
  };
  return driver;
}

// Chromium: playwright-core from the tests' npm folder, its own limit of
// 30 s a wait off (a busy machine reaches it; the hang guard bounds every
// call instead). The page, in a context that takes downloads, has
// watchPage run before its own script. Chromium's sandbox needs a user
// other than root.
async function startChromium(args, work) {
  const playwright = require(path.join(path.resolve(args.npm_dir), "node_modules", "playwright-core"));
  const browser = await guarded(playwright.chromium.launch({
    executablePath: args.chromium, headless: true, timeout: 0,
    args: process.getuid() === 0 ? ["--no-sandbox"] : []}), "Chromium's start");
  // Every page and context that a case makes waits without a limit of its own.
  for (const make of ["newPage", "newContext"]) {
    const original = browser[make].bind(browser);
    browser[make] = async (...options) => {
      const made = await original(...options);
      made.setDefaultTimeout(0);
      return made;
    };
  }
  const context = await browser.newContext({acceptDownloads: true});
  await context.addInitScript(`(${watchPage})()`);
  const page = await context.newPage();
  const driver = pageDriver(page);
  const requests = [];
  page.on("request", request => requests.push(request.url()));
  Object.assign(driver, {
    context, browser, playwright,
    requests: () => requests.slice(),
    async close() {
      await browser.close().catch(() => {});
    },
  });
  void work;
  return driver;
}

// The calls of Chromium's driver on a playwright-core page: the one that
// startChromium opens, or another that a case of Chromium's own makes
// (whose downloads Chromium takes by default).
const pageDrivers = new WeakMap();
function pageDriver(page) {
  if (pageDrivers.has(page)) return pageDrivers.get(page);
  const evaluate = async expression => JSON.parse(await guarded(page.evaluate(expression),
                                                                `a script of ${expression.slice(0, 300)}`));
  const driver = {
    name: "Chromium",
    opened: [],
    watchesLoad: true,
    narrowest: 0,
    page,
    async open(url) {
      driver.opened.push(url);
      await guarded(page.goto(url), `the load of ${url}`);
    },
    run: (fn, ...fnArgs) => evaluate(callText(fn, fnArgs)),
    waitFor: (fn, ...fnArgs) => waitWith(evaluate, fn, fnArgs),
    async setFiles(selector, files) {
      await guarded(page.setInputFiles(selector, files, {timeout: 0}), `the files of ${selector}`);
    },
    async clickAt(x, y) {
      await guarded(page.mouse.click(x, y), "a click");
    },
    // Typed over what the field holds, as in the other engines: all of it
    // selected, Backspace, the text.
    async type(selector, text) {
      await click(driver, selector);
      await evaluate(callText(selector => document.querySelector(selector).select(), [selector]));
      await page.keyboard.press("Backspace");
      if (text) await page.keyboard.type(text);
    },
    async wheel(x, y, deltaX, deltaY) {
      await page.mouse.move(x, y);
      await page.mouse.wheel(deltaX, deltaY);
    },
    async press(keys) {
      await guarded(page.keyboard.press(keys === "Space" ? " " : keys), `the key ${keys}`);
    },
    async setSize(width, height) {
      await page.setViewportSize({width, height});
    },
    async download(selector) {
      const [download] = await Promise.all([guarded(page.waitForEvent("download", {timeout: 0}),
                                                    `the download by ${selector}`),
                                            click(driver, selector)]);
      return {name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path())};
    },
    requests: () => [],
    close: () => page.close(),
  };
  pageDrivers.set(page, driver);
  return driver;
}

const STARTS = {chromium: startChromium, firefox: startFirefox, webkit: startWebKit};
const ENGINES = Object.keys(STARTS);

// The driver of an engine, by its name in ENGINES.
function startDriver(engine, args, work) {
  if (!STARTS[engine]) throw new Error(`no such engine: ${engine}`);
  return STARTS[engine](args, work);
}

// Clicks the one element that the in-page function finds, first brought
// into view as a user would scroll to it: the table's region scrolled so
// that it is in the middle (which draws its rows anew: it is found again
// after), then the window; then a pointer's click at a point of it that
// shows. The driver scrolls nothing itself (a scroll of its own could draw
// other rows under the pointer). The
// function goes into the script's text: the page's policy forbids eval.
async function clickWhere(driver, find, ...args) {
  const found = await driver.run(`async (...args) => {
    const find = () => (${find})(...args);
    const frame = () => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
    let node = find();
    if (!node) return false;
    const scroller = node.closest("#scroller");
    if (scroller) {
      const box = scroller.getBoundingClientRect(), rect = node.getBoundingClientRect();
      const middle = (box.top + box.bottom) / 2;
      if (rect.top < box.top + box.height / 4 || rect.bottom > box.bottom - box.height / 4) {
        scroller.scrollTop += (rect.top + rect.bottom) / 2 - middle;
        await frame();
        node = find();
        if (!node) return false;
      }
    }
    const rect = node.getBoundingClientRect();
    if (rect.top < 0 || rect.bottom > innerHeight || rect.left < 0 || rect.right > innerWidth) {
      window.scrollBy(rect.left < 0 || rect.right > innerWidth ? rect.left - innerWidth / 2 : 0,
                      (rect.top + rect.bottom) / 2 - innerHeight / 2);
      await frame();
      node = find();
      if (!node) return false;
    }
    // A point of it that is not under another element or a scrollbar
    // laid over the region (WebKitGTK's are), the middle first; where all
    // of it is under something that stays in place (the open report, at
    // the window's foot), the window scrolled to bring it near the top.
    const point = () => {
      const box = node.getBoundingClientRect();
      const xs = [0.5, 0.25, 0.75], ys = [0.5, 0.3, 0.7, 0.15, 0.85];
      for (const fy of ys) {
        for (const fx of xs) {
          const x = Math.round(box.left + fx * box.width), y = Math.round(box.top + fy * box.height);
          const hit = document.elementFromPoint(x, y);
          if (hit && node.contains(hit)) return {x, y};
        }
      }
      return null;
    };
    let found = point();
    if (!found) {
      window.scrollBy(0, node.getBoundingClientRect().top - innerHeight / 4);
      await frame();
      node = find();
      found = node && point();
    }
    return found || {covered: node && node.outerHTML.slice(0, 200)};
  }`, ...args);
  if (!found || found.covered) throw new Error(`nothing to click: ${find} ${JSON.stringify(args)} ${JSON.stringify(found)}`);
  await driver.clickAt(found.x, found.y);
}

const click = (driver, selector) => clickWhere(driver, selector => document.querySelector(selector), selector);

module.exports = {HANG_MS, ENGINES, startDriver, pageDriver, startChromium, startFirefox, startWebKit, clickWhere, click, guarded};
