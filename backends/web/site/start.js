'use strict';
// Starts the program: its memory file system is prepared before main runs, and the page says when the
// program has ended (Cancel on the file dialog, or Exit in the editor).

var Module = {
    preRun: [() => OrvaneHistory.mount()],
    onExit() {
        document.getElementById('ended').hidden = false;
        document.getElementById('again').focus();
    },
};
document.getElementById('again').addEventListener('click', () => location.reload());
if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('service-worker.js').catch(() => {});
}
