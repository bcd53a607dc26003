// Playwright, Puppeteer (on a port, and on a pipe ended by its kill of the process group on a
// timeout) and selenium-webdriver with Debian's chromedriver, each given BROWSER (the built
// quillon-browser) as its Chromium, headless with a stated persona and headful (under the X
// server of xvfb-run) with a discovery persona, both through the relay to with_test_network.sh's
// microsocks with a login (it connects out from 127.0.0.2). Checked in the page: time zone,
// languages, Accept-Language, navigator.webdriver, the proxy; after the framework's close or
// quit no process of the run (browser, relay) remains within 5 s.
// Usage: node drive_persona_test.mjs BROWSER CLIENTS_DIR (the npm folder of the clients)
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

const [browser, clients] = process.argv.slice(2);
const require = createRequire(path.join(clients, "node_modules", "index.js"));
const { chromium } = require("playwright-core");
const puppeteer = require("puppeteer-core");
const { Builder } = require("selenium-webdriver");
const chrome = require("selenium-webdriver/chrome");

const env = { ...process.env, QUILLON_ENGINE_KIND: "chromium",
              QUILLON_ENGINE_BIN: "/usr/lib/chromium/chromium" };
// Root needs --no-sandbox; loopback goes through the proxy too; no closed network is tried.
const args = ["--no-sandbox", "--proxy-bypass-list=<-loopback>", "--no-first-run",
              "--disable-blink-features=AutomationControlled", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--password-store=basic"];
const ignoreDefaultArgs = ["--enable-automation"];
const { QUILLON_TEST_PROXY_USER: user, QUILLON_TEST_PROXY_PASSWORD: password,
        QUILLON_TEST_AUTH_PROXY_PORT: proxyPort } = process.env;
const proxy = `socks5://${user}:${password}@127.0.0.1:${proxyPort}`;
const stated = { "proxy-server": proxy, "timezone-override": "Asia/Tokyo", lang: "fr-FR",
                 "accept-language": "fr-FR,fr;q=0.9" };
const discovered = { "proxy-server": proxy, "auto-timezone": true, "auto-lang": true };
const PAGE = "[Intl.DateTimeFormat().resolvedOptions().timeZone, navigator.languages, " +
             "navigator.webdriver]";

const visits = new Map();  // path: [peer address, Accept-Language]
const site = http.createServer((request, response) => {
  visits.set(request.url, [request.socket.remoteAddress, request.headers["accept-language"]]);
  response.end("<title>quillon</title>");
});
await new Promise(resolve => site.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${site.address().port}`;

// Each client: starts the browser on the profile, loads url, evaluates PAGE, and closes.
const drivers = {
  async playwright(profile, headless, url) {
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: browser, headless, args, ignoreDefaultArgs, env });
    const page = context.pages()[0] ?? await context.newPage();
    await page.goto(url);
    return [await page.evaluate(PAGE), () => context.close()];
  },
  async puppeteer(profile, headless, url, pipe = false) {
    const instance = await puppeteer.launch({ executablePath: browser, headless, userDataDir: profile,
                                              args, ignoreDefaultArgs, env, pipe });
    const page = (await instance.pages())[0], child = instance.process();
    await page.goto(url);
    return [await page.evaluate(PAGE), pipe ? async () => {  // as Puppeteer kills on a timeout
      const exited = new Promise(resolve => child.once("exit", resolve));
      process.kill(-child.pid, "SIGKILL");
      await exited;
    } : () => instance.close()];
  },
  puppeteerPipeKilled: (profile, headless, url) => drivers.puppeteer(profile, headless, url, true),
  async selenium(profile, headless, url) {
    const options = new chrome.Options().setChromeBinaryPath(browser)
      .addArguments(...args, "--user-data-dir=" + profile, ...(headless ? ["--headless=new"] : []))
      .excludeSwitches("enable-automation");
    const service = new chrome.ServiceBuilder("/usr/bin/chromedriver").setEnvironment(env);
    const driver = await new Builder().forBrowser("chrome").setChromeOptions(options)
      .setChromeService(service).build();
    await driver.get(url);
    return [await driver.executeScript("return " + PAGE), () => driver.quit()];
  },
};

// The processes on the profile, [pid, command line's arguments] (a zombie's are empty).
function onProfile(profile) {
  return fs.readdirSync("/proc").filter(name => /^\d+$/.test(name)).flatMap(pid => {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0");
      return cmd.includes("--user-data-dir=" + profile) ? [[+pid, cmd]] : [];
    } catch { return []; }  // gone meanwhile
  });
}

// The relay's port, which the browser's --proxy-server names, and whether it still listens.
function relayPort(profile) {
  const [, main] = onProfile(profile).find(([, cmd]) => !cmd.some(a => a.startsWith("--type=")));
  return +main.find(a => a.startsWith("--proxy-server=")).split(":").pop();
}
const listening = port => fs.readFileSync("/proc/net/tcp", "latin1").split("\n").some(row =>
  row.trim().split(/\s+/).slice(1, 4).join() ===
  `0100007F:${port.toString(16).toUpperCase().padStart(4, "0")},00000000:0000,0A`);

// What of the run is still there: anything on the profile, or the relay.
function leftBehind(profile, port) {
  return [...onProfile(profile), ...(port && listening(port) ? [[0, ["the relay"]]] : [])];
}

async function drive(client, headless) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quillon-driven-"));
  const persona = headless ? stated : discovered;
  fs.writeFileSync(path.join(profile, "command-line.json"), JSON.stringify(persona));
  const url = `${origin}/${client}-${headless ? "headless" : "headful"}`;
  let seen, port, remaining, gone;
  try {
    const [result, close] = await drivers[client](profile, headless, url);
    seen = result, port = relayPort(profile);
    const closing = Date.now();
    await close();
    for (let step = 0; (remaining = leftBehind(profile, port)).length && step < 50; ++step)
      await new Promise(resolve => setTimeout(resolve, 100));
    gone = ((Date.now() - closing) / 1000).toFixed(2);
  } finally {  // after a failure too: nothing of this run stays for the next (the relay ends)
    for (const [pid] of leftBehind(profile)) try { process.kill(pid, "SIGKILL"); } catch { }
    fs.rmSync(profile, { recursive: true, force: true });
  }
  const [zone, language] = headless ? ["Asia/Tokyo", "fr-FR"] : ["Europe/Berlin", "de-DE"];
  const [peer, acceptLanguage] = visits.get(new URL(url).pathname) ?? [];
  const problems = [
    seen[0] === zone || `time zone ${seen[0]}`,
    seen[1][0] === language || `languages ${seen[1]}`,
    acceptLanguage?.startsWith(language + ",") || `Accept-Language ${acceptLanguage}`,
    seen[2] === false || `navigator.webdriver ${seen[2]}`,
    peer === "127.0.0.2" || `the page came from ${peer}, not through the proxy`,
    !remaining.length || `left behind: ${remaining.map(([pid, cmd]) => pid + " " + cmd[0])}`,
  ].filter(problem => problem !== true);
  console.log(`${client} ${headless ? "headless" : "headful"}: ${problems.join("; ") || "ok"}` +
              ` (closed, nothing left ${gone} s after the close began)`);
  return problems.length === 0;
}

let failed = 0;
for (const client of Object.keys(drivers))
  for (const headless of [true, false])
    failed += !(await drive(client, headless).catch(error => console.log(
      `${client} ${headless ? "headless" : "headful"}: ${error.stack}`)));
site.close();
process.exit(failed ? 1 : 0);
