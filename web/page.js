// The page: the dialog's fields, one run at a time in a worker, the outcome
// in the dialog's words, the result offered as a download. TEXTS is the
// module's own (assemble.mjs puts it before this).
'use strict';

const $ = (id) => document.getElementById(id);
const workerSource = URL.createObjectURL(new Blob([$('zarvelo-worker').textContent], { type: 'text/javascript' }));
let worker = null;
let running = false;
let download = null;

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
    $('download').hidden = true;
}

function setBusy(busy) {
    running = busy;
    $('busy').hidden = !busy;
    $('run').disabled = busy;
    $('progress').value = 0;
}

function chosenFile() {
    return $('source').files.length > 0 ? $('source').files[0] : null;
}

function onReply(reply) {
    if (reply.kind === 'progress') {
        $('progress').value = reply.total > 0 ? (100 * reply.done) / reply.total : 0;
        return;
    }
    if (reply.kind !== 'outcome') return;
    setBusy(false);
    const o = reply.outcome;
    document.body.dataset.heap = String(reply.heap);
    setStatus(o.status);
    if (reply.result) {
        download = URL.createObjectURL(reply.result);
        $('save').href = download;
        $('save').download = reply.targetName;
        $('save').textContent = reply.targetName + ' speichern';
        $('download').hidden = false;
    }
    if (o.showMessage) showMessage(o.message, o.caption);
}

function run() {
    if (running) return;
    dropDownload();
    setStatus(TEXTS.messages.working);
    setBusy(true);
    const key = $('key').value;
    worker.postMessage({
        kind: 'run',
        file: chosenFile(),
        key,
        direction: Number(document.querySelector('input[name=direction]:checked').value),
        algorithm: Number(document.querySelector('input[name=algorithm]:checked').value),
    });
}

// A run cannot be stopped from outside while it computes, so its worker is
// ended, with everything it had written; nothing is offered.
function cancel() {
    if (!running) return;
    worker.terminate();
    startWorker();
    setBusy(false);
    setStatus(TEXTS.messages.cancelled);
}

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
