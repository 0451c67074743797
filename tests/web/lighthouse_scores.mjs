// lighthouse_scores.mjs — the page as Lighthouse judges it, on a phone or on a desktop: each of the
// four categories' score, and the audits that kept one from 100. web_test.mjs uses it; by itself,
//   node lighthouse_scores.mjs ADDRESS CHROMIUM
// prints a line for each form factor.
import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';
import puppeteer from 'puppeteer-core';

const CATEGORIES = ['performance', 'accessibility', 'best-practices', 'seo'];

export async function judge(address, chromium, formFactor) {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-gpu'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  try {
    const port = Number(new URL(browser.wsEndpoint()).port);
    const config = formFactor === 'desktop' ? desktopConfig : undefined;
    const result = await lighthouse(address, { port, output: 'json', logLevel: 'error', onlyCategories: CATEGORIES },
      config);
    const lhr = result.lhr;
    const scores = Object.fromEntries(CATEGORIES.map((name) => [name, Math.round(100 * lhr.categories[name].score)]));
    const short = [];
    for (const name of CATEGORIES)
      for (const ref of lhr.categories[name].auditRefs) {
        const audit = lhr.audits[ref.id];
        if (ref.weight > 0 && audit.score !== null && audit.score < 1)
          short.push(`${ref.id} ${audit.score} ${audit.displayValue || ''}`.trim());
      }
    return { scores, short, runtimeError: lhr.runtimeError };
  } finally {
    await browser.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [address, chromium] = process.argv.slice(2);
  for (const formFactor of ['mobile', 'desktop']) {
    const { scores, short, runtimeError } = await judge(address, chromium, formFactor);
    console.log(formFactor, JSON.stringify(scores), short.join('; '), runtimeError ? JSON.stringify(runtimeError) : '');
  }
}
