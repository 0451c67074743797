// page.js — the page's side of the browser's window system, run on the page's own thread (the
// program runs on a worker; see platform/web/main_web.cpp).
//
// Draws what window_web.cpp converted into the canvas, builds the modal dialogs of
// dialogs_web.cpp and writes their answers into the program's memory, hands every file that the
// program finishes (each is written under a temporary name and renamed into place) to the
// browser as a download, goes full screen on a click, and says when the program has ended. It
// hands the canvas's pointer events (a mouse, a finger, a pen) to window_web.cpp, and where the
// page has seen no keyboard and the pointer is coarse (a touch screen) it shows a row of buttons,
// one for each of the program's keys, which press and release the key as the keyboard does, and
// three for the zoom (+, −, Home). The wheel, a trackpad's pinch and two fingers zoom and pan;
// the page itself neither scrolls nor zooms.
// The page's address may give the program's environment: ?threads=N (RARIDIZE_THREADS) and
// ?stats=1 (RARIDIZE_STATS, once a second on the console).
if (typeof document !== 'undefined') {
  const canvas = () => document.getElementById('canvas');
  const memory = () => wasmMemory.buffer;
  const answer = (address, value) => Atomics.store(new Int32Array(memory()), address >> 2, value);
  let picture = null;  // the ImageData drawn last, kept while the size stays

  // Draws a picture that the program handed over, then tells it the pixels are free again.
  Module.raridizePut = (address, x, y, width, height, drawing) => {
    if (!picture || picture.width !== width || picture.height !== height) picture = new ImageData(width, height);
    picture.data.set(new Uint8Array(memory(), address, width * height * 4));
    canvas().getContext('2d').putImageData(picture, x, y);
    const words = new Int32Array(memory());
    Atomics.store(words, drawing >> 2, 0);
    Atomics.notify(words, drawing >> 2);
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
    raridizeSay(text);
    keys.remove();
    zoom.remove();
  }

  const query = new URLSearchParams(location.search);
  Module.preRun = [() => {
    if (query.has('threads')) ENV.RARIDIZE_THREADS = query.get('threads');
    if (query.has('stats')) ENV.RARIDIZE_STATS = query.get('stats');
    const rename = FS.rename;
    FS.rename = (from, to) => { rename(from, to); download(to); };
  }];
  let running = false;  // the program's functions may be called
  Module.onRuntimeInitialized = () => { running = true; };

  // The wheel and pinches zoom, in WHEEL_DELTA (120) a notch, 1.25 times; what is left of a
  // notch waits for the next event, so fine wheels and trackpads zoom smoothly.
  let wheelRest = 0;
  const wheel = (units, x, y) => {
    wheelRest += units;
    const whole = Math.trunc(wheelRest);
    wheelRest -= whole;
    if (whole !== 0) Module._raridizeWheel(whole, x, y);
  };
  canvas().addEventListener('wheel', (event) => {
    event.preventDefault();  // the page neither scrolls nor zooms itself
    if (!running) return;
    const pixels = event.deltaY * (event.deltaMode === 1 ? 40 : event.deltaMode === 2 ? 800 : 1);
    // A notch is 100 pixels; a trackpad's pinch comes as ctrl+wheel, 100 × ln(scale) pixels.
    wheel(event.ctrlKey ? (-pixels / 100 / Math.log(1.25)) * 120 : -pixels * 1.2, event.offsetX, event.offsetY);
  }, { passive: false });

  // Two fingers on a touch screen drag the picture as the middle button does (c stays put
  // meanwhile) from their midpoint, and their spread zooms around it; one finger moves c.
  const fingers = new Map();  // pointerId → [x, y]
  let pinch = null;  // the two fingers' midpoint and spread when last seen
  const twoFingers = (event) => {
    if (event.pointerType !== 'touch') return false;
    if (event.type === 'pointerdown' || (event.type === 'pointermove' && fingers.has(event.pointerId)))
      fingers.set(event.pointerId, [event.offsetX, event.offsetY]);
    else if (event.type === 'pointerup' || event.type === 'pointercancel') fingers.delete(event.pointerId);
    if (fingers.size >= 2) {
      const [a, b] = [...fingers.values()];
      const x = (a[0] + b[0]) / 2, y = (a[1] + b[1]) / 2, spread = Math.hypot(a[0] - b[0], a[1] - b[1]);
      if (!pinch) {
        Module._raridizePointer(0, 0, x, y);  // the first finger's press ends
        Module._raridizePointer(1, 1, x, y);
      } else {
        Module._raridizePointer(-1, 0, x, y);
        if (spread > 0 && pinch.spread > 0) wheel((Math.log(spread / pinch.spread) / Math.log(1.25)) * 120, x, y);
      }
      pinch = { x, y, spread };
      return true;
    }
    if (!pinch) return false;
    Module._raridizePointer(1, 0, pinch.x, pinch.y);
    pinch = null;
    return true;  // the finger left on the glass moves c again from its next move
  };

  // Pointer events: a move (button −1), or a press or release of the left, middle or right
  // button, whose state is in `buttons` (a chorded press comes as a move with its button).
  const BUTTON_BITS = [1, 4, 2];
  const onPointer = (event) => {
    if (!running || twoFingers(event)) return;
    const button = event.button;
    if (button === -1) {
      Module._raridizePointer(-1, 0, event.offsetX, event.offsetY);
    } else if (button >= 0 && button <= 2) {
      Module._raridizePointer(button, (event.buttons & BUTTON_BITS[button]) ? 1 : 0, event.offsetX, event.offsetY);
    }
  };
  for (const type of ['pointermove', 'pointerdown', 'pointerup']) canvas().addEventListener(type, onPointer);
  // A touch the browser takes over (a system gesture) ends as a release would.
  canvas().addEventListener('pointercancel', (event) => {
    if (running && !twoFingers(event) && event.button === 0) Module._raridizePointer(0, 0, event.offsetX, event.offsetY);
  });

  // The key buttons: each key as its virtual key; the capture holds Control over S.
  const KEYS = [['C', 'C', [0x43]], ['L', 'L', [0x4C]], ['S', 'S', [0x53]], ['G', 'G', [0x47]],
    ['Ctrl+S', 'Ctrl+S', [0x11, 0x53]], ['Escape', 'Échap', [0x1B]], ['F1', 'Aide', [0x70]]];
  // The zoom's buttons, down the side: the keypad's + and − and Home.
  const ZOOM = [['Plus', '+', [0x6B]], ['Minus', '\u2212', [0x6D]], ['Home', 'D\u00e9but', [0x24]]];
  function buttonRow(id, table) {
    const row = document.createElement('div');
    row.id = id;
    for (const entry of table) {
      const codes = entry[2];  // (Emscripten's minifier drops a destructuring here)
      const button = document.createElement('button');
      button.dataset.key = entry[0];
      button.textContent = entry[1];
      button.tabIndex = -1;  // the keyboard's focus stays on the page
      button.addEventListener('click', () => {
        if (!running) return;
        for (const code of codes) Module._raridizeKey(code, 1);
        for (const code of codes.slice().reverse()) Module._raridizeKey(code, 0);
      });
      row.append(button);
    }
    return row;
  }
  const keys = buttonRow('keys', KEYS), zoom = buttonRow('zoom', ZOOM);
  if (matchMedia('(pointer: coarse)').matches) document.body.append(keys, zoom);
  // A keyboard has its keys; an on-screen keyboard typing a name in the Save dialog is none.
  addEventListener('keydown', (event) => {
    if (!event.isComposing && event.keyCode !== 229 && !(event.target instanceof Element && event.target.closest('dialog'))) {
      keys.remove();
      zoom.remove();
    }
  }, { capture: true });

  Module.onExit = () => say('Raridize est terminé. Rechargez la page pour le relancer.');
  Module.onAbort = (what) => say('Raridize s\'est arrêté sur une erreur : ' + what);
  canvas().addEventListener('click', () => {
    // The whole page, not the canvas alone: the key buttons stay over it.
    const page = document.documentElement;
    if (!document.fullscreenElement && page.requestFullscreen) page.requestFullscreen().catch(() => {});
  });
}
