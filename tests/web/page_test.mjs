// The page as a user meets it, in headless Chromium (Debian's; found on
// PATH or in $CHROMIUM), opened from disk:
//   node tests/web/page_test.mjs [build/web/zarvelo.html]
// Its controls by their names, a golden container decrypted with a key of
// umlauts, a file encrypted here and decrypted by the native zarvelo-cli, a
// wrong key and the refusals, a long run cancelled, a 100 MiB file, and not
// one network request. ZARVELO_WEB_BIG=MIB also runs a file of that size,
// for the heap.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { encryptedCorpus } from './identify_corpus.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const page_ = path.resolve(process.argv[2] ?? path.join(root, 'build/web/zarvelo.html'));
const golden = path.join(root, 'tests/data/golden');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zarvelo-page-'));

function findChromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const dir of (process.env.PATH ?? '').split(':')) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = path.join(dir, name);
            if (fs.existsSync(candidate)) return candidate;
        }
    }
    throw new Error('no chromium on PATH; set CHROMIUM');
}

// The native command line, as ./test builds it.
function findCli() {
    for (const candidate of [process.env.ZARVELO_CLI, 'build/test/cli/zarvelo-cli', 'build/release/cli/zarvelo-cli']) {
        if (candidate && fs.existsSync(path.resolve(root, candidate))) return path.resolve(root, candidate);
    }
    throw new Error('no native zarvelo-cli: run ./test first, or set ZARVELO_CLI');
}

let failures = 0;
async function test(name, body) {
    try {
        await body();
        console.log(`ok   ${name}`);
    } catch (e) {
        failures++;
        console.log(`FAIL ${name}\n     ${e.stack ?? e}`);
    }
}
function expect(condition, what) {
    if (!condition) throw new Error(what);
}

const requests = [];
const browser = await chromium.launch({
    executablePath: findChromium(),
    // Without these Chromium reaches out on its own, which is not the page's doing.
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
});
// Most runs as in a browser that cannot write files, with the download; one
// context stands in for the file chooser of one that can (headless Chromium
// would wait on it for ever) and keeps what the page writes.
const context = await browser.newContext({ acceptDownloads: true });
await context.addInitScript(() => {
    window.showSaveFilePicker = undefined;
});
context.on('request', (r) => requests.push(r.url()));
const page = await context.newPage();
page.on('pageerror', (e) => console.log('page error: ' + e));
await page.goto(pathToFileURL(page_).href);

const status = page.locator('#status');
const save = page.locator('#save');

// One run as a user makes it; returns the downloaded file's path and name
// when the page offers one.
async function runPage({ file, key, direction, algorithm, expectStatus }) {
    if (file) await page.getByLabel('Quelldatei', { exact: true }).setInputFiles(file);
    await page.getByLabel('Schlüssel', { exact: true }).fill(key);
    await page.getByRole('radio', { name: direction, exact: true }).check();
    await page.getByRole('radio', { name: algorithm, exact: true }).check();
    await page.getByRole('button', { name: 'Ausführen' }).click();
    await page.waitForFunction((t) => document.getElementById('status').textContent === t, expectStatus,
                               { timeout: 120000 });
    if (!(await save.isVisible())) return null;
    const [download] = await Promise.all([page.waitForEvent('download'), save.click()]);
    const saved = path.join(work, 'download-' + download.suggestedFilename());
    await download.saveAs(saved);
    return { saved, name: download.suggestedFilename() };
}

async function messageBox() {
    const box = page.locator('#message');
    await box.waitFor({ state: 'visible' });
    const shown = { caption: await page.locator('#caption').textContent(),
                    text: await page.locator('#message-text').textContent() };
    await box.getByRole('button', { name: 'OK' }).click();
    return shown;
}

function copy(from, name) {
    const to = path.join(work, name);
    fs.copyFileSync(from, to);
    return to;
}

await test('the controls carry the dialog\'s labels as their names', async () => {
    for (const name of ['Quelldatei', 'Schlüssel'])
        expect(await page.getByLabel(name, { exact: true }).count() === 1, 'no field ' + name);
    for (const name of ['Verschlüsseln', 'Entschlüsseln', 'Blowfish', 'DES', 'GOST', 'IDEA', 'Loki91', 'RC4'])
        expect(await page.getByRole('radio', { name, exact: true }).count() === 1, 'no radio button ' + name);
    expect(await page.getByRole('button', { name: 'Ausführen' }).count() === 1, 'no Ausführen');
    expect(await page.getByLabel('Schlüssel', { exact: true }).getAttribute('type') === 'password', 'key not masked');
    expect(await page.getByRole('radio', { name: 'IDEA' }).isChecked(), 'IDEA not chosen at the start');
    expect(!(await page.getByRole('button', { name: 'Abbrechen' }).isVisible()), 'Abbrechen shown with no run');
    expect((await page.textContent('body')).includes('verlassen diesen Rechner nicht'), 'no word on staying local');
});

await test('a golden container decrypts with a key of umlauts, the ending taken off its name', async () => {
    const box = copy(path.join(golden, 'cipher/idea/idea-K10-n04096.bin'), 'brief.txt.idea');
    const got = await runPage({ file: box, key: 'Grüße aus Köln', direction: 'Entschlüsseln', algorithm: 'IDEA',
                                expectStatus: 'Ausführung war erfolgreich!!!' });
    expect(got && got.name === 'brief.txt', 'download named ' + got?.name);
    expect(fs.readFileSync(got.saved).equals(fs.readFileSync(path.join(golden, 'plain/P04096.bin'))),
           'decrypted bytes differ');
});

await test('encrypted here, the native zarvelo-cli decrypts it', async () => {
    const plain = path.join(work, 'plan.txt');
    fs.writeFileSync(plain, Buffer.from('Die Pläne für übermorgen.\n'.repeat(5000)));
    const got = await runPage({ file: plain, key: 'Grüße aus Köln', direction: 'Verschlüsseln', algorithm: 'GOST',
                                expectStatus: 'Ausführung war erfolgreich!!!' });
    expect(got && got.name === 'plan.txt.gost', 'download named ' + got?.name);
    const back = path.join(work, 'plan.back');
    execFileSync(findCli(), ['decrypt', '-a', 'gost', '-k', path.join(golden, 'keys/K10.keytxt'), got.saved, back]);
    expect(fs.readFileSync(back).equals(fs.readFileSync(plain)), 'zarvelo-cli decrypted other bytes');
});

await test('a wrong key decrypts to garbage and is reported as a success, as the format has no check', async () => {
    const box = copy(path.join(golden, 'cipher/blowfish/blowfish-K10-n04096.bin'), 'x.blowfish');
    const got = await runPage({ file: box, key: 'falsch', direction: 'Entschlüsseln', algorithm: 'Blowfish',
                                expectStatus: 'Ausführung war erfolgreich!!!' });
    const plain = fs.readFileSync(path.join(golden, 'plain/P04096.bin'));
    const bytes = fs.readFileSync(got.saved);
    expect(!bytes.equals(plain), 'a wrong key gave the plaintext');
});

await test('refusals and failures in the dialog\'s words', async () => {
    await runPage({ file: path.join(golden, 'plain/P00100.bin'), key: '', direction: 'Verschlüsseln',
                    algorithm: 'DES', expectStatus: 'Ausführung war NICHT erfolgreich!!!' });
    let box = await messageBox();
    expect(box.caption === 'Fehler' && box.text === 'Bitte geben Sie einen Schlüssel ein!', JSON.stringify(box));
    await runPage({ file: path.join(golden, 'plain/P00017.bin'), key: 'k', direction: 'Entschlüsseln',
                    algorithm: 'Loki91', expectStatus: 'Ausführung war NICHT erfolgreich!!!' });
    box = await messageBox();
    expect(box.caption === 'Fehler beim Entschlüsseln' && box.text === 'Quelldatei ist keine verschlüsselte Datei!',
           JSON.stringify(box));
    expect(!(await save.isVisible()), 'a download offered after a failure');
});

await test('erkennen finds what zarvelo-cli identify finds, a file of each kind, and decrypts it', async () => {
    const dir = path.join(work, 'erkennen');
    fs.mkdirSync(dir);
    const samples = encryptedCorpus(root, dir).filter((f) => f.sample);
    // Not recognised, the random bytes: 12.
    const lines = spawnSync(findCli(), ['identify', ...samples.map((f) => f.file)],
                            { env: { PATH: process.env.PATH, ZARVELO_KEY: 'geheim' } }).stdout.toString();
    const wrong = [];
    for (const [i, { file, name }] of samples.entries()) {
        const native = lines.split('\n')[i].slice(file.length + 2);
        const found = !native.startsWith('nicht erkannt');
        const got = await runPage({ file, key: 'geheim', direction: 'Entschlüsseln', algorithm: 'erkennen',
                                    expectStatus: found ? 'Ausführung war erfolgreich!!!'
                                                        : 'Ausführung war NICHT erfolgreich!!!' });
        if (found) {
            const shown = await page.locator('#identified').textContent();
            const plain = path.join(dir, name.replace(/\.[a-z0-9]+$/, ''));
            if (shown !== 'Erkannt: ' + native) wrong.push(`${name}: "${shown}", zarvelo-cli "${native}"`);
            else if (!got || !fs.readFileSync(got.saved).equals(fs.readFileSync(plain)))
                wrong.push(`${name}: decrypted bytes differ`);
            else if (got.name !== path.basename(plain)) wrong.push(`${name}: download named ${got.name}`);
        } else {
            const box = await messageBox();
            if (box.text !== native || got) wrong.push(`${name}: "${box.text}", zarvelo-cli "${native}"`);
        }
    }
    expect(wrong.length === 0, wrong.join('\n'));
    // An encryption has no content to tell by.
    await page.getByRole('radio', { name: 'Verschlüsseln', exact: true }).check();
    expect(await page.getByRole('radio', { name: 'erkennen', exact: true }).isDisabled(), 'erkennen for encrypting');
    expect(await page.getByRole('radio', { name: 'IDEA', exact: true }).isChecked(), 'no algorithm left chosen');
});

// Zeros, made without holding them: the page must not hold them either.
function bigFile(name, mib) {
    const file = path.join(work, name);
    const fd = fs.openSync(file, 'w');
    fs.ftruncateSync(fd, mib * 1024 * 1024);
    fs.closeSync(fd);
    return file;
}

await test('a long run shows its progress and is cancelled by Abbrechen, offering nothing', async () => {
    const file = bigFile('lang.bin', 400);
    await page.getByLabel('Quelldatei', { exact: true }).setInputFiles(file);
    await page.getByLabel('Schlüssel', { exact: true }).fill('k');
    await page.getByRole('radio', { name: 'Verschlüsseln', exact: true }).check();
    await page.getByRole('radio', { name: 'DES', exact: true }).check();
    await page.getByRole('button', { name: 'Ausführen' }).click();
    await page.waitForFunction(() => document.getElementById('progress').value > 0, null, { timeout: 60000 });
    // The page answers while the worker computes.
    expect(await page.evaluate(() => 6 * 7) === 42, 'the page did not answer');
    await page.getByRole('button', { name: 'Abbrechen' }).click();
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Ausführung wurde abgebrochen.');
    expect(!(await save.isVisible()), 'a download offered after a cancel');
    fs.rmSync(file);
    // And the next run works.
    const got = await runPage({ file: path.join(golden, 'plain/P00009.bin'), key: 'k', direction: 'Verschlüsseln',
                                algorithm: 'RC4', expectStatus: 'Ausführung war erfolgreich!!!' });
    expect(got && fs.statSync(got.saved).size === 9, 'no run after the cancel');
});

async function largeRun(mib) {
    const file = bigFile(`gross-${mib}.bin`, mib);
    const got = await runPage({ file, key: 'Grüße', direction: 'Verschlüsseln', algorithm: 'IDEA',
                                expectStatus: 'Ausführung war erfolgreich!!!' });
    const heap = Number(await page.evaluate(() => document.body.dataset.heap));
    const js = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
    const size = fs.statSync(got.saved).size;
    expect(size === mib * 1024 * 1024 + 24, `container of ${size} bytes`);
    const back = path.join(work, 'gross.back');
    fs.writeFileSync(path.join(work, 'k'), 'Grüße\n');
    execFileSync(findCli(), ['decrypt', '-a', 'idea', '-k', path.join(work, 'k'), '-f', got.saved, back]);
    const zeros = Buffer.alloc(1 << 20);
    const fd = fs.openSync(back, 'r');
    const chunk = Buffer.alloc(1 << 20);
    let total = 0;
    for (let n; (n = fs.readSync(fd, chunk, 0, chunk.length, null)) > 0; total += n)
        expect(chunk.subarray(0, n).equals(zeros.subarray(0, n)), 'decrypted bytes differ at ' + total);
    fs.closeSync(fd);
    expect(total === mib * 1024 * 1024, 'decrypted length ' + total);
    for (const f of [file, got.saved, back]) fs.rmSync(f);
    console.log(`     ${mib} MiB: the module's heap ${(heap / 2 ** 20).toFixed(0)} MiB, the page's script heap `
                + `${(js / 2 ** 20).toFixed(1)} MiB`);
    expect(heap <= 64 * 2 ** 20, 'the module\'s heap grew with the file');
}

await test('a 100 MiB file goes through in constant memory', () => largeRun(100));

// The chosen file as a stand-in writes it: the bytes kept, or only counted
// for a large file; closed, or aborted.
async function streamingPage({ keep }) {
    const streaming = await browser.newContext();
    streaming.on('request', (r) => requests.push(r.url()));
    await streaming.addInitScript((keepBytes) => {
        window.saved = { parts: [], size: 0, closed: false, aborted: false, name: '' };
        window.showSaveFilePicker = async ({ suggestedName }) => ({
            name: (window.saved.name = suggestedName),
            createWritable: async () => ({
                write: async (bytes) => {
                    window.saved.size += bytes.byteLength;
                    if (keepBytes) window.saved.parts.push(new Blob([bytes]));
                },
                close: async () => { window.saved.closed = true; },
                abort: async () => { window.saved.aborted = true; },
            }),
        });
    }, keep);
    const p = await streaming.newPage();
    await p.goto(pathToFileURL(page_).href);
    return { streaming, p };
}

await test('where the browser writes files, the chosen file is written as the run goes', async () => {
    const { streaming, p } = await streamingPage({ keep: true });
    const box = copy(path.join(golden, 'cipher/loki91/loki91-K10-n04096.bin'), 'notiz.txt.loki91');
    await p.getByLabel('Quelldatei', { exact: true }).setInputFiles(box);
    await p.getByLabel('Schlüssel', { exact: true }).fill('Grüße aus Köln');
    await p.getByRole('radio', { name: 'Entschlüsseln', exact: true }).check();
    await p.getByRole('radio', { name: 'Loki91', exact: true }).check();
    await p.getByRole('button', { name: 'Ausführen' }).click();
    await p.waitForFunction(() => window.saved.closed || window.saved.aborted);
    const saved = await p.evaluate(async () => ({
        name: window.saved.name, closed: window.saved.closed,
        bytes: Array.from(new Uint8Array(await new Blob(window.saved.parts).arrayBuffer())),
    }));
    expect(saved.closed && saved.name === 'notiz.txt', JSON.stringify({ ...saved, bytes: saved.bytes.length }));
    expect(Buffer.from(saved.bytes).equals(fs.readFileSync(path.join(golden, 'plain/P04096.bin'))), 'bytes differ');
    await p.waitForFunction(() => document.getElementById('status').textContent === 'Ausführung war erfolgreich!!!');
    expect(!(await p.locator('#save').isVisible()), 'a download offered besides the file');
    await streaming.close();
});

await test('a cancelled run aborts the chosen file, which the browser then leaves as it was', async () => {
    const { streaming, p } = await streamingPage({ keep: false });
    const file = bigFile('abbruch.bin', 400);
    await p.getByLabel('Quelldatei', { exact: true }).setInputFiles(file);
    await p.getByLabel('Schlüssel', { exact: true }).fill('k');
    await p.getByRole('radio', { name: 'Blowfish', exact: true }).check();
    await p.getByRole('button', { name: 'Ausführen' }).click();
    await p.waitForFunction(() => window.saved.size > 0, null, { timeout: 60000 });
    await p.getByRole('button', { name: 'Abbrechen' }).click();
    await p.waitForFunction(() => window.saved.aborted);
    expect(!(await p.evaluate(() => window.saved.closed)), 'closed after the cancel');
    expect(await p.locator('#status').textContent() === 'Ausführung wurde abgebrochen.', 'no cancel reported');
    fs.rmSync(file);
    await streaming.close();
});

const streamed = Number(process.env.ZARVELO_WEB_STREAM ?? 0);
if (streamed) {
    await test(`a ${streamed} MiB file written to the chosen file`, async () => {
        const { streaming, p } = await streamingPage({ keep: false });
        const file = bigFile('strom.bin', streamed);
        await p.getByLabel('Quelldatei', { exact: true }).setInputFiles(file);
        await p.getByLabel('Schlüssel', { exact: true }).fill('k');
        await p.getByRole('button', { name: 'Ausführen' }).click();
        await p.waitForFunction(() => window.saved.closed || window.saved.aborted, null, { timeout: 600000 });
        const size = await p.evaluate(() => window.saved.size);
        expect(size === streamed * 2 ** 20 + 24, 'wrote ' + size);
        const heap = Number(await p.evaluate(() => document.body.dataset.heap));
        const js = await p.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
        console.log(`     ${streamed} MiB streamed: the module's heap ${(heap / 2 ** 20).toFixed(0)} MiB, the page's `
                    + `script heap ${(js / 2 ** 20).toFixed(1)} MiB`);
        fs.rmSync(file);
        await streaming.close();
    });
}
const big = Number(process.env.ZARVELO_WEB_BIG ?? 0);
if (big) await test(`a ${big} MiB file goes through in constant memory`, () => largeRun(big));

await test('the page\'s policy refuses any connection', async () => {
    const outcome = await page.evaluate(async () => {
        let violated = '';
        document.addEventListener('securitypolicyviolation', (e) => { violated = e.violatedDirective; });
        try {
            await fetch('http://127.0.0.1:9/');
            return 'fetched';
        } catch (e) {
            await new Promise((resolve) => setTimeout(resolve, 0));
            return 'refused by ' + violated;
        }
    });
    expect(outcome === 'refused by connect-src', outcome);
});

await test('the page made no network request', async () => {
    expect(requests.some((url) => url.startsWith('file:')), 'the listener saw not even the page');
    const network = requests.filter((url) => !url.startsWith('file:') && !url.startsWith('blob:')
                                              && !url.startsWith('data:'));
    expect(network.length === 0, 'requests: ' + network.join(', '));
});

await browser.close();
fs.rmSync(work, { recursive: true, force: true });
if (failures) {
    console.log(`${failures} failed`);
    process.exit(1);
}
