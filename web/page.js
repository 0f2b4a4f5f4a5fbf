// The page: the dialog's fields, one run at a time in a worker, the outcome
// in the dialog's words, the result written to a file the user chooses or
// offered as a download. TEXTS is the module's own (assemble.mjs puts it
// before this).
'use strict';

const $ = (id) => document.getElementById(id);
const workerSource = URL.createObjectURL(new Blob([$('zarvelo-worker').textContent], { type: 'text/javascript' }));
let worker = null;
let running = null;  // the run under way: { target } when it writes a chosen file
let download = null;
let nameWaiter = null;

function startWorker() {
    worker = new Worker(workerSource);
    worker.onmessage = (event) => onReply(event.data);
}

function setStatus(text) {
    $('status').textContent = text;
}

function showMessage(text, caption) {
    $('caption').textContent = caption;
    $('message-text').textContent = text;
    $('message').showModal();
}

function dropDownload() {
    if (download) URL.revokeObjectURL(download);
    download = null;
    $('identified').hidden = true;
    $('download').hidden = true;
    $('saved').hidden = true;
}

function setBusy(run) {
    running = run;
    $('busy').hidden = !run;
    $('run').disabled = !!run;
    $('progress').value = 0;
}

function chosenFile() {
    return $('source').files.length > 0 ? $('source').files[0] : null;
}

function targetName(file, direction, algorithm) {
    return new Promise((resolve) => {
        nameWaiter = resolve;
        worker.postMessage({ kind: 'targetName', name: file.name, direction, algorithm });
    });
}

// Where the browser lets a page write a file (Chromium's File System
// Access), the user chooses the target as in the dialog, and it is written
// as the run goes; the browser puts it in place only when it is closed, so
// a failed or cancelled run leaves an existing file as it was. Elsewhere the
// result is offered as a download. Null: the user closed the chooser.
async function chooseTarget(file, direction, algorithm) {
    if (!file || typeof window.showSaveFilePicker !== 'function') return { download: true };
    const suggestedName = await targetName(file, direction, algorithm);
    let handle;
    try {
        handle = await window.showSaveFilePicker({ suggestedName });
    } catch (e) {
        if (e.name === 'AbortError') return null;
        return { download: true };  // refused on this page (a policy, no user gesture left)
    }
    return { writable: await handle.createWritable(), name: handle.name, pending: Promise.resolve(), failed: false };
}

function writeChunk(target, bytes) {
    target.pending = target.pending.then(() => target.writable.write(bytes)).catch(() => {
        target.failed = true;
    });
}

async function finishTarget(target, outcome) {
    await target.pending;
    if (!outcome.succeeded || target.failed) {
        await target.writable.abort().catch(() => {});
        return !target.failed;
    }
    try {
        await target.writable.close();
        return true;
    } catch (e) {
        return false;
    }
}

async function onReply(reply) {
    if (reply.kind === 'targetName') {
        if (nameWaiter) nameWaiter(reply.name);
        nameWaiter = null;
        return;
    }
    const run = running;
    if (!run) return;
    if (reply.kind === 'progress') {
        $('progress').value = reply.total > 0 ? (100 * reply.done) / reply.total : 0;
        return;
    }
    if (reply.kind === 'chunk') {
        writeChunk(run.target, reply.bytes);
        return;
    }
    if (reply.kind !== 'outcome') return;
    let o = reply.outcome;
    if (run.target.writable && !(await finishTarget(run.target, o))) {
        const caption = run.direction === 0 ? TEXTS.messages.captionEncrypt : TEXTS.messages.captionDecrypt;
        o = { status: TEXTS.messages.failure, showMessage: true, message: TEXTS.messages.targetNotWritten, caption };
    } else if (run.target.writable && o.succeeded) {
        $('saved').textContent = run.target.name + ' gespeichert';
        $('saved').hidden = false;
    }
    if (running !== run) return;  // cancelled meanwhile
    setBusy(null);
    document.body.dataset.heap = String(reply.heap);
    setStatus(o.status);
    if (o.identified) {
        $('identified').textContent = 'Erkannt: ' + o.identified;
        $('identified').hidden = false;
    }
    if (reply.result) {
        download = URL.createObjectURL(reply.result);
        $('save').href = download;
        $('save').download = reply.targetName;
        $('save').textContent = reply.targetName + ' speichern';
        $('download').hidden = false;
    }
    if (o.showMessage) showMessage(o.message, o.caption);
}

async function run() {
    if (running) return;
    dropDownload();
    const file = chosenFile();
    const direction = Number(document.querySelector('input[name=direction]:checked').value);
    const algorithm = Number(document.querySelector('input[name=algorithm]:checked').value);
    // Refusals need no target: the core's run reports them without one.
    const key = $('key').value;
    const target = file && key ? await chooseTarget(file, direction, algorithm) : { download: true };
    if (!target) return;
    setStatus(TEXTS.messages.working);
    setBusy({ target, direction });
    worker.postMessage({ kind: 'run', file, key, direction, algorithm, stream: !!target.writable });
}

// A run cannot be stopped from outside while it computes, so its worker is
// ended, with everything it had written; nothing is offered or kept.
function cancel() {
    const run = running;
    if (!run) return;
    worker.terminate();
    startWorker();
    if (run.target.writable) run.target.writable.abort().catch(() => {});
    setBusy(null);
    setStatus(TEXTS.messages.cancelled);
}

// "erkennen" is for decrypting: an encryption has no content to tell the
// algorithm by, so it stands back for IDEA, as the dialog opens.
const identifyChoice = document.querySelector(`input[name=algorithm][value="${TEXTS.algorithms.length}"]`);
function matchDirection() {
    if (!identifyChoice) return;
    const encrypting = document.querySelector('input[name=direction]:checked').value === '0';
    if (encrypting && identifyChoice.checked)
        document.querySelector(`input[name=algorithm][value="${TEXTS.algorithms.indexOf('IDEA')}"]`).checked = true;
    identifyChoice.disabled = encrypting;
}
for (const direction of document.querySelectorAll('input[name=direction]'))
    direction.addEventListener('change', matchDirection);
matchDirection();

startWorker();
$('dialog').addEventListener('submit', (event) => {
    event.preventDefault();
    run();
});
$('cancel').addEventListener('click', cancel);
document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && running) cancel();
});
// A changed field clears the last outcome, as in the dialog.
for (const field of document.querySelectorAll('#dialog input')) {
    field.addEventListener('input', () => {
        if (!running) setStatus('');
    });
}
$('source').addEventListener('change', dropDownload);

const drop = $('drop');
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => event.preventDefault());
drop.addEventListener('dragenter', () => drop.classList.add('over'));
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
    drop.classList.remove('over');
    if (event.dataTransfer.files.length === 0) return;
    const files = new DataTransfer();
    files.items.add(event.dataTransfer.files[0]);
    $('source').files = files.files;
    dropDownload();
    setStatus('');
});
