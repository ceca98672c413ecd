// The Talvinor site in headless Chromium, as a person sees it: the home page,
// each of its links followed by a click, what each page shows, the visit
// counter across reloads, and the redirect to the outside site (answered
// here by a stub, since the tests have no outside network). Saves a
// screenshot of every page.
//
// Run by browser_test.sh, which starts the server and passes, in the
// environment:
//   SITE_HOME       URL of Talvinor's home page
//   SITE_EXPECT     JSON file of what the sample database holds (below)
//   SITE_ARTIFACTS  folder for the screenshots
//   SITE_NODE_DIR   folder whose node_modules holds playwright-core
//   SITE_CHROMIUM   the Chromium executable
//   SITE_TEXT_HOME  URL of the home page of a second Talvinor, on a copy of
//                   the sample that adds a customer, an employee and a
//                   species whose text lies outside ASCII (in UTF-8)
//   SITE_PINDREL    URL of Pindrel on that server
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const home = env('SITE_HOME');
const textHome = env('SITE_TEXT_HOME');
const pindrel = env('SITE_PINDREL');
const artifacts = env('SITE_ARTIFACTS');
const expected = JSON.parse(readFileSync(env('SITE_EXPECT'), 'utf8'));
// { customers: [{CustNo, Company, orders: [OrderNo...]}] in company order,
//   employees: count, columns: [employee column names],
//   species: {id, Category, Common_Name, header}, the first species, header
//     being the hexadecimal bytes of its stored bitmap's header,
//   redirectTarget }

// The stored bitmap's size: 16-bit width and height in a 12-byte core header,
// 32-bit ones (the height signed, negative for top-down rows) in the others.
function bitmapSize(hex) {
  const header = Buffer.from(hex, 'hex');
  if (header.readUInt32LE(0) === 12) return { width: header.readUInt16LE(4), height: header.readUInt16LE(6) };
  return { width: header.readInt32LE(4), height: Math.abs(header.readInt32LE(8)) };
}
const speciesSize = bitmapSize(expected.species.header);
const { chromium } = createRequire(path.join(env('SITE_NODE_DIR'), 'package.json'))('playwright-core');

const failures = [];
function check(ok, what, detail = '') {
  if (ok) return;
  failures.push(what);
  console.log(`FAIL ${what}${detail ? `\n     ${detail}` : ''}`);
}
function checkEqual(actual, want, what) {
  const a = JSON.stringify(actual);
  const w = JSON.stringify(want);
  check(a === w, what, `expected: ${w}\n     actual:   ${a}`);
}

mkdirSync(artifacts, { recursive: true });
async function screenshot(page, name) {
  await page.screenshot({ path: path.join(artifacts, `${name}.png`), fullPage: true });
}

// Chromium refuses to run as root inside its sandbox. launch() starts it with
// a fresh, temporary profile, removed again by close().
const asRoot = process.getuid?.() === 0;
const browser = await chromium.launch({
  executablePath: env('SITE_CHROMIUM'),
  headless: true,
  chromiumSandbox: !asRoot,
  timeout: 60_000,
  args: [
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-gpu',
    '--no-first-run',
  ],
});

// Every page answers the outside site with a stub and refuses anything else
// that is not our server; the outside pages asked for are recorded. This is
// done with the browser's own request interception (the Fetch domain of the
// DevTools protocol) rather than page.route, because page.route never sees a
// request that follows a redirect, and following the redirect is what is
// tested here.
const outsideDocuments = [];
const outsideOthers = [];
async function newPage(context) {
  const page = await context.newPage();
  const devtools = await context.newCDPSession(page);
  devtools.on('Fetch.requestPaused', async ({ requestId, request, resourceType }) => {
    const url = new URL(request.url);
    try {
      if (url.hostname === '127.0.0.1') {
        await devtools.send('Fetch.continueRequest', { requestId });
        return;
      }
      (resourceType === 'Document' ? outsideDocuments : outsideOthers).push(url.href);
      if (url.origin !== new URL(expected.redirectTarget).origin) {
        await devtools.send('Fetch.failRequest', { requestId, errorReason: 'BlockedByClient' });
        return;
      }
      const stub = '<!DOCTYPE html><title>Outside site</title><h1>The outside site (a stub of the test)</h1>';
      await devtools.send('Fetch.fulfillRequest', {
        requestId,
        responseCode: url.href === expected.redirectTarget ? 200 : 404,
        responseHeaders: [{ name: 'Content-Type', value: 'text/html' }],
        body: Buffer.from(stub).toString('base64'),
      });
    } catch {
      // The page went away while its request waited.
    }
  });
  await devtools.send('Fetch.enable', { patterns: [{ urlPattern: '*', requestStage: 'Request' }] });
  return page;
}

const visitCount = async (page) => {
  const text = await page.locator('body').innerText();
  const match = /Number of hits from this browser\s*=\s*(-?\d+)/.exec(text);
  return match ? Number(match[1]) : null;
};

// Clicks the link whose target ends in suffix and waits for its page, or
// for the page at landing when the link leads elsewhere (a redirect).
async function clickLink(page, suffix, landing = null) {
  const link = page.locator(`a[href$="${suffix}"]`);
  const target = landing ?? await link.evaluate((a) => a.href);
  await Promise.all([page.waitForURL(target), link.click()]);
}

const base = new URL(home).pathname.replace(/\/$/, '');

// Each scenario starts on the home page in a context of its own: no cookie,
// no history. A scenario that throws is one failure; the others still run.
const scenarios = {
  async home(page) {
    checkEqual(await page.title(), 'ISAPI/NSAPI/APACHE/CGI Example', 'home page: title');
    const links = await page.locator('a').evaluateAll((as) => as.map((a) => new URL(a.href).pathname));
    checkEqual(links, ['customerlist', 'employeelist', 'biolife', 'redirect'].map((p) => `${base}/${p}`),
      'home page: its four links lead back into the program');
    checkEqual(await visitCount(page), 1, 'home page: the first visit');
    await screenshot(page, 'home');
  },

  // The customer list, then the orders of the customer with the most
  // orders, to see the 20-row limit.
  async customers(page) {
    await clickLink(page, '/customerlist');
    checkEqual(await page.locator('h2').innerText(), 'Customer Order Information', 'customer list: heading');
    const names = await page.locator('a[href*="/runquery?CustNo="]').allInnerTexts();
    checkEqual(names, expected.customers.map((c) => c.Company), 'customer list: every customer by company');
    await screenshot(page, 'customerlist');

    const busiest = [...expected.customers].sort((a, b) => b.orders.length - a.orders.length)[0];
    await clickLink(page, `/runquery?CustNo=${busiest.CustNo}`);
    const body = await page.locator('body').innerText();
    check(body.includes(`Orders for: ${busiest.Company}`), 'orders page: names the customer', body.slice(0, 300));
    checkEqual(await page.locator('table caption').innerText(), 'Customer Orders', 'orders page: caption');
    checkEqual(await page.locator('table th').allInnerTexts(), ['OrderNo', 'SaleDate', 'ShipDate'],
      'orders page: headings');
    const orderNumbers = await page.locator('table tr').evaluateAll((rows) =>
      rows.slice(1).map((row) => Number(row.cells[0].innerText)));
    checkEqual(orderNumbers, busiest.orders.slice(0, 20), 'orders page: the first 20 orders of the customer');
    await screenshot(page, 'orders');
  },

  // Grey headings and silver even rows, by computed style.
  async employees(page) {
    await clickLink(page, '/employeelist');
    checkEqual(await page.locator('caption h1').innerText(), 'Employee Catalog', 'employee list: caption');
    checkEqual(await page.locator('th').allInnerTexts(), expected.columns, 'employee list: one heading per column');
    const colours = await page.locator('tr').evaluateAll((rows) => rows.map((row) =>
      [...new Set([...row.cells].map((cell) => getComputedStyle(cell).backgroundColor))]));
    const grey = 'rgb(128, 128, 128)';
    const silver = 'rgb(192, 192, 192)';
    const none = 'rgba(0, 0, 0, 0)';
    checkEqual(colours.length - 1, Math.min(expected.employees, 20), 'employee list: at most 20 rows');
    checkEqual(colours, colours.map((_, row) => [row === 0 ? grey : row % 2 === 0 ? silver : none]),
      'employee list: heading row grey, even rows silver, odd rows plain');
    await screenshot(page, 'employeelist');
  },

  // The first species, with its picture loaded.
  async species(page) {
    await clickLink(page, '/biolife');
    const cells = await page.locator('table tr').evaluateAll((rows) =>
      rows.map((row) => [...row.cells].map((cell) => cell.innerText.trim())));
    checkEqual(cells.slice(0, 2),
      [['Category:', expected.species.Category], ['Common Name:', expected.species.Common_Name]],
      'species page: category and common name');
    const picture = page.locator('img');
    await picture.evaluate((img) => img.complete || new Promise((resolve) => {
      img.addEventListener('load', resolve);
      img.addEventListener('error', resolve);
    }));
    const shown = await picture.evaluate((img) => ({
      src: new URL(img.src).pathname + new URL(img.src).search,
      alt: img.alt,
      width: img.naturalWidth,
      height: img.naturalHeight,
    }));
    checkEqual(shown, {
      src: `${base}/getimage?id=${expected.species.id}`,
      alt: `[${expected.species.Common_Name}]`,
      ...speciesSize,
    }, 'species page: the picture is loaded, at its stored size');
    check(shown.width > 0 && shown.height > 0, 'species page: the picture has a size');
    await screenshot(page, 'biolife');
  },

  // The browser is sent to the outside site.
  async redirect(page) {
    const redirected = page.waitForResponse((r) => r.url().endsWith('/redirect'));
    await clickLink(page, '/redirect', expected.redirectTarget);
    checkEqual((await redirected).status(), 302, 'redirect: status');
    checkEqual(page.url(), expected.redirectTarget, 'redirect: the browser reached the redirect target');
    checkEqual(outsideDocuments, [expected.redirectTarget], 'redirect: the outside site was asked once');
    checkEqual(await page.locator('h1').innerText(), 'The outside site (a stub of the test)',
      'redirect: the outside page is shown');
    await screenshot(page, 'redirect');
  },

  // Reloads count the visits 1, 2, 3 in the cookie.
  async counter(page, context) {
    const counts = [await visitCount(page)];
    for (let visit = 2; visit <= 3; visit++) {
      await page.reload();
      counts.push(await visitCount(page));
    }
    checkEqual(counts, [1, 2, 3], 'visit counter: reloads count 1, 2, 3');
    const cookies = await context.cookies();
    checkEqual(cookies.filter((c) => c.name === 'TheCookie').map((c) => c.value), ['3'],
      'visit counter: the browser keeps TheCookie');
    await screenshot(page, 'counter');
  },
};

// Text outside ASCII, served by the second Talvinor and by Pindrel: the
// answers say they are UTF-8, so the browser shows each name exactly as it
// is stored, not its bytes read as another character set.
const utf8 = 'text/html; charset=utf-8';
async function visit(page, url, what) {
  const answer = await page.goto(url);
  checkEqual(answer.status(), 200, `${what}: status`);
  return answer.headers()['content-type'];
}
const textScenarios = {
  async customerInUTF8(page) {
    checkEqual(await visit(page, `${textHome}customerlist`, 'customer list in UTF-8'), utf8,
      'customer list in UTF-8: content type');
    const names = await page.locator('a[href*="/runquery?CustNo="]').allInnerTexts();
    check(names.includes('Müller Tauchsport GmbH'), 'customer list in UTF-8: shows Müller Tauchsport GmbH',
      names.filter((n) => n.includes('ller Tauchsport')).join(' | '));
    await clickLink(page, '/runquery?CustNo=1650');
    const body = await page.locator('body').innerText();
    check(body.includes('Orders for: Müller Tauchsport GmbH'), 'orders page in UTF-8: names Müller',
      body.slice(0, 200));
    await screenshot(page, 'customerlist-utf8');
  },

  async employeeInUTF8(page) {
    checkEqual(await visit(page, `${textHome}employeelist`, 'employee list in UTF-8'), utf8,
      'employee list in UTF-8: content type');
    const first = await page.locator('tr').nth(1).evaluate((row) => [...row.cells].map((c) => c.innerText.trim()));
    checkEqual(first.slice(0, 3), ['1', 'Øster-Søgaard', 'Åse'], 'employee list in UTF-8: the first row');
    await screenshot(page, 'employeelist-utf8');
  },

  async speciesInUTF8(page) {
    checkEqual(await visit(page, `${textHome}biolife`, 'species in UTF-8'), utf8, 'species in UTF-8: content type');
    const cells = await page.locator('table tr').evaluateAll((rows) =>
      rows.map((row) => [...row.cells].map((cell) => cell.innerText.trim())));
    checkEqual(cells.slice(0, 3), [['Category:', 'Lippfisch'], ['Common Name:', 'Gefleckter Lippfisch'],
      ['Notes:', 'Lebt an felsigen Küsten – bis 66 cm']], 'species in UTF-8: category, name and notes');
    await screenshot(page, 'biolife-utf8');
  },

  // The server decodes the path; Pindrel shows its bytes. A path all in
  // ASCII keeps its answer unlabelled. (lighttpd refuses a path that is not
  // UTF-8 with 400 before any program sees it: Latin-1 paths are the
  // whole-program tests' to try.)
  async pindrelPaths(page) {
    checkEqual(await visit(page, `${pindrel}/Gr%C3%BC%C3%9Fe/%E2%82%AC`, 'Pindrel in UTF-8'), utf8,
      'Pindrel in UTF-8: content type');
    const body = await page.locator('body').innerText();
    check(body.includes('PATH_INFO = /Grüße/€'), 'Pindrel in UTF-8: shows the path', body);
    await screenshot(page, 'pindrel-utf8');
    checkEqual(await visit(page, `${pindrel}/Gruesse`, 'Pindrel in ASCII'), 'text/html',
      'Pindrel in ASCII: content type');
  },
};

async function runScenarios(list, start) {
  for (const [name, scenario] of Object.entries(list)) {
    console.log(`--- ${name}`);
    const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
    context.setDefaultTimeout(15_000);
    try {
      const page = await newPage(context);
      if (start) {
        const answer = await page.goto(start);
        checkEqual(answer.status(), 200, `${name}: home page status`);
      }
      await scenario(page, context);
    } catch (error) {
      failures.push(`${name}: ${error.message}`);
      console.log(`FAIL ${name}: ${error.stack}`);
    } finally {
      await context.close();
    }
  }
}

try {
  await runScenarios(scenarios, home);
  await runScenarios(textScenarios, null);
  checkEqual(outsideDocuments, [expected.redirectTarget], 'no page but the redirect target left our server');
  check(outsideOthers.every((url) => url.startsWith(new URL(expected.redirectTarget).origin)),
    'nothing else left our server but for the redirect target', outsideOthers.join(' '));
} finally {
  await browser.close();
}

if (failures.length) {
  console.log(`browser: ${failures.length} failed checks (screenshots in ${artifacts})`);
  process.exit(1);
}
console.log(`browser: the site looks as it should (screenshots in ${artifacts})`);
