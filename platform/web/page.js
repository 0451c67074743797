// page.js — the page's side of the browser's window system, run on the page's own thread (the
// program runs on a worker; see platform/web/main_web.cpp).
//
// Draws what window_web.cpp converted into the canvas, builds the modal dialogs of
// dialogs_web.cpp and writes their answers into the program's memory, hands every file that the
// program finishes (each is written under a temporary name and renamed into place) to the
// browser as a download, goes full screen on a click, and says when the program has ended.
// The page's address may give the program's environment: ?threads=N (RARIDIZE_THREADS) and
// ?stats=1 (RARIDIZE_STATS, once a second on the console).
if (typeof document !== 'undefined') {
  const canvas = () => document.getElementById('canvas');
  const memory = () => wasmMemory.buffer;
  const answer = (address, value) => Atomics.store(new Int32Array(memory()), address >> 2, value);
  let picture = null;  // the ImageData drawn last, kept while the size stays

  Module.raridizePut = (address, x, y, width, height) => {
    if (!picture || picture.width !== width || picture.height !== height) picture = new ImageData(width, height);
    picture.data.set(new Uint8Array(memory(), address, width * height * 4));
    canvas().getContext('2d').putImageData(picture, x, y);
  };

  // A modal dialog over the canvas: a title bar, a body and buttons; closed by `finish`.
  function openDialog(title, build) {
    const dialog = document.createElement('dialog');
    const heading = document.createElement('h1');
    heading.textContent = title;
    const body = document.createElement('div');
    body.className = 'body';
    const buttons = document.createElement('div');
    buttons.className = 'buttons';
    dialog.append(heading, body, buttons);
    document.body.append(dialog);
    const button = (text, action) => {
      const b = document.createElement('button');
      b.textContent = text;
      b.addEventListener('click', action);
      buttons.append(b);
      return b;
    };
    const finish = () => { dialog.close(); dialog.remove(); canvas().focus(); };
    build(dialog, body, button, finish);
    dialog.showModal();
    return dialog;
  }

  Module.raridizeBox = (title, text, address) => {
    openDialog(title, (dialog, body, button, finish) => {
      body.textContent = text;
      const done = () => { finish(); answer(address, 1); };
      const ok = button('OK', done);
      ok.autofocus = true;
      dialog.addEventListener('cancel', (event) => { event.preventDefault(); done(); });  // Escape
      dialog.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') { event.preventDefault(); done(); }
      });
    });
  };

  Module.raridizeSave = (title, initialName, filter, pattern, nameAddress, nameRoom, address) => {
    openDialog(title, (dialog, body, button, finish) => {
      const label = document.createElement('label');
      label.textContent = 'Nom du fichier :';
      const field = document.createElement('input');
      field.type = 'text';
      field.value = initialName;
      field.autofocus = true;
      const kind = document.createElement('div');
      kind.textContent = 'Type : ' + filter + (pattern ? ' (' + pattern + ')' : '');
      label.append(field);
      body.append(label, kind);
      const cancel = () => { finish(); answer(address, 2); };
      const save = () => {
        const name = field.value;
        if (name === '') return;  // nothing to save under: the dialog stays
        if (lengthBytesUTF8(name) >= nameRoom) { cancel(); return; }
        stringToUTF8(name, nameAddress, nameRoom);
        finish();
        answer(address, 1);
      };
      button('Enregistrer', save);
      button('Annuler', cancel);
      dialog.addEventListener('cancel', (event) => { event.preventDefault(); cancel(); });
      field.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') { event.preventDefault(); save(); }
      });
      setTimeout(() => field.select());
    });
  };

  function download(path) {
    const name = path.slice(path.lastIndexOf('/') + 1);
    const type = /\.bmp$/i.test(name) ? 'image/bmp' : /\.txt$/i.test(name) ? 'text/plain' : 'application/octet-stream';
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([FS.readFile(path)], { type }));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    // The download holds the bytes now; the program never reads its files back.
    setTimeout(() => { try { FS.unlink(path); } catch (e) { /* replaced or gone already */ } });
  }

  function say(text) {
    const status = document.getElementById('status');
    status.textContent = text;
    status.style.display = 'flex';
    canvas().style.display = 'none';
  }

  const query = new URLSearchParams(location.search);
  Module.preRun = [() => {
    if (query.has('threads')) ENV.RARIDIZE_THREADS = query.get('threads');
    if (query.has('stats')) ENV.RARIDIZE_STATS = query.get('stats');
    const rename = FS.rename;
    FS.rename = (from, to) => { rename(from, to); download(to); };
  }];
  Module.onExit = () => say('Raridize est terminé. Rechargez la page pour le relancer.');
  Module.onAbort = (what) => say('Raridize s\'est arrêté sur une erreur : ' + what);
  canvas().addEventListener('click', () => {
    if (!document.fullscreenElement && canvas().requestFullscreen) canvas().requestFullscreen().catch(() => {});
  });
}
