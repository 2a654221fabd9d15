// The page side of hhcalc: the menu bar, the canvas, dialogs, message boxes,
// the file picker and downloads. Runs on the browser's main thread; the
// program's window thread calls in through Module.hhUi and hears back
// through the exported hh_web_* functions.
var Module = typeof Module !== 'undefined' ? Module : {};
(function () {
  var isNode = typeof process === 'object' && typeof require === 'function' && typeof window === 'undefined';
  var isWorker = typeof importScripts === 'function';
  if (isWorker) return;
  if (isNode) {
    // The batch program: the font beside the page, and the module read from
    // the file itself (Node's fetch takes no file paths).
    var path = require('path');
    Module.hhFontPath = path.join(__dirname, 'site', 'DejaVuSans.ttf');
    if (!Module.wasmBinary) Module.wasmBinary = require('fs').readFileSync(path.join(__dirname, 'hhcalc-batch.wasm'));
    return;
  }

  var canvas, ctx, menubar, openMenu = null, drawn = false, frameScale = 1;
  var accelerators = '';
  var menuEls = {};            // id -> element of a menu item
  var modal = 0;               // dialogs, message boxes, file pickers open
  var dialogs = {};            // token -> {el, overlay, inputs}
  var keyBuffer = [], bufferUntil = 0;

  var ABOUT_DIALOG = 600;  // resources/ids.hpp
  function editionText() {
    return Module.hhThreads
      ? 'Browser edition with threads: runs and experiments on ' + (navigator.hardwareConcurrency || 1) + ' cores.'
      : 'Browser edition without threads (this host sends no cross-origin isolation headers): its threads take turns.';
  }
  Module.hhEdition = function () { return Module.hhThreads ? 'threads' : 'single'; };
  function str(s) { var n = lengthBytesUTF8(s) + 1, p = _malloc(n); stringToUTF8(s, p, n); return p; }
  function clientSize() {
    var w = Math.max(1, window.innerWidth), h = Math.max(1, window.innerHeight - menubar.offsetHeight);
    return [w, h];
  }
  function mnemonicHtml(el, text) {
    // '~' underlines the next letter; a tab separates the key text.
    var tab = text.indexOf('\t'), label = tab >= 0 ? text.slice(0, tab) : text;
    var span = document.createElement('span'), mn = '';
    for (var i = 0; i < label.length; i++) {
      if (label[i] === '~' && i + 1 < label.length) {
        var u = document.createElement('u'); u.textContent = label[++i]; span.appendChild(u);
        if (!mn) mn = label[i].toUpperCase();
      } else span.appendChild(document.createTextNode(label[i]));
    }
    el.appendChild(span);
    if (tab >= 0) { var k = document.createElement('span'); k.className = 'key'; k.textContent = text.slice(tab + 1); el.appendChild(k); }
    return mn;
  }
  function xpmImage(x) {
    var c = document.createElement('canvas'); c.width = x.w; c.height = x.h;
    var g = c.getContext('2d'), img = g.createImageData(x.w, x.h);
    for (var i = 0; i < x.px.length; i++) {
      var v = x.px[i];
      if (/^#[0-9a-fA-F]{6}$/.test(v)) {
        img.data[4 * i] = parseInt(v.substr(1, 2), 16); img.data[4 * i + 1] = parseInt(v.substr(3, 2), 16);
        img.data[4 * i + 2] = parseInt(v.substr(5, 2), 16); img.data[4 * i + 3] = 255;
      }
    }
    g.putImageData(img, 0, 0);
    var im = document.createElement('img'); im.src = c.toDataURL(); return im;
  }
  // The menu bar is a menubar of the page's own (roles, focus, arrow keys,
  // F10 and Alt, the mnemonics); its menus are dropdowns made when opened.
  function closeMenus() {
    document.querySelectorAll('.dropdown').forEach(function (d) { d.remove(); });
    document.querySelectorAll('#menubar > .top.open').forEach(function (d) { d.classList.remove('open'); d.setAttribute('aria-expanded', 'false'); });
    openMenu = null;
  }
  function command(item) { closeMenus(); canvas.focus(); _hh_web_command(item.id, item.sys ? 1 : 0); }
  // The plain name of a menu text: no '~', no key text.
  function plainLabel(text) { var tab = text.indexOf('\t'); return (tab >= 0 ? text.slice(0, tab) : text).replace(/~/g, ''); }
  function keyLetter(text) { var tab = text.indexOf('\t'); return tab >= 0 ? text.slice(tab + 1).replace(/^\^/, '') : ''; }
  function buildDropdown(items, x, y, level, owner) {
    var dd = document.createElement('div'); dd.className = 'dropdown'; dd.style.left = x + 'px'; dd.style.top = y + 'px';
    dd.setAttribute('role', 'menu');
    if (owner) dd.setAttribute('aria-label', plainLabel(owner.item.text) || owner.getAttribute('aria-label'));
    dd.dataset.level = level; dd.mnemonics = {}; dd.owner = owner;
    items.forEach(function (item) {
      var row = document.createElement('div'); row.className = 'item';
      row.setAttribute('role', 'menuitem'); row.tabIndex = -1;
      // Named by its text; its key is told by aria-keyshortcuts, not read as text.
      var mn = mnemonicHtml(row, item.text);
      var keyText = row.querySelector('.key'); if (keyText) keyText.setAttribute('aria-hidden', 'true');
      var k = keyLetter(item.text);
      if (k.length === 1 && accelerators.indexOf(k.toUpperCase()) >= 0) row.setAttribute('aria-keyshortcuts', k.toUpperCase());
      if (item.items) { row.classList.add('sub'); row.setAttribute('aria-haspopup', 'menu'); row.setAttribute('aria-expanded', 'false'); }
      var el = menuEls[item.id];
      if (el && el.classList.contains('disabled')) { row.classList.add('disabled'); row.setAttribute('aria-disabled', 'true'); }
      row.dataset.id = item.id; row.item = item;
      row.addEventListener('mouseenter', function () { highlight(dd, row); });
      row.addEventListener('click', function (e) { e.stopPropagation(); activate(dd, row); });
      if (mn) dd.mnemonics[mn] = row;
      dd.appendChild(row);
    });
    document.body.appendChild(dd);
    fitDropdown(dd);
    return dd;
  }
  // A dropdown stays on the page: moved left or up as far as needed, and
  // scrolled within itself when taller than the page.
  function fitDropdown(dd) {
    var r = dd.getBoundingClientRect();
    if (r.right > window.innerWidth) dd.style.left = Math.max(0, window.innerWidth - r.width) + 'px';
    if (r.bottom > window.innerHeight) {
      var top = Math.max(0, window.innerHeight - r.height);
      dd.style.top = top + 'px';
      if (r.height > window.innerHeight) { dd.style.maxHeight = window.innerHeight + 'px'; dd.style.overflowY = 'auto'; }
    }
  }
  function highlight(dd, row, focus) {
    dd.querySelectorAll('.item.hot').forEach(function (r) { r.classList.remove('hot'); if (r.item.items) r.setAttribute('aria-expanded', 'false'); });
    row.classList.add('hot');
    document.querySelectorAll('.dropdown').forEach(function (d) { if (+d.dataset.level > +dd.dataset.level) d.remove(); });
    openMenu = dd;
    row.focus({ preventScroll: !focus });
    if (row.item.items && !row.classList.contains('disabled') && !focus) openSub(dd, row);
  }
  function openSub(dd, row) {
    var r = row.getBoundingClientRect();
    row.setAttribute('aria-expanded', 'true');
    openMenu = buildDropdown(row.item.items, r.right, r.top, +dd.dataset.level + 1, row);
    return openMenu;
  }
  function activate(dd, row) {
    if (row.classList.contains('disabled')) return;
    if (row.item.items) {
      if (+(openMenu && openMenu.dataset.level) <= +dd.dataset.level) openSub(dd, row);
      var first = openMenu.querySelector('.item'); if (first) highlight(openMenu, first, true); return;
    }
    command(row.item);
  }
  function openTop(top, focusFirst) {
    closeMenus();
    tops().forEach(function (t) { t.tabIndex = t === top ? 0 : -1; });
    top.classList.add('open'); top.setAttribute('aria-expanded', 'true');
    var r = top.getBoundingClientRect();
    openMenu = buildDropdown(top.item.items, r.left, r.bottom, 0, top);
    openMenu.byKey = !!focusFirst;
    if (focusFirst) { var f = openMenu.querySelector('.item'); if (f) highlight(openMenu, f, true); }
    else top.focus();
  }
  // The bar's items: the menus and buttons, and the link to a tab of its own.
  function tops() { return Array.prototype.slice.call(menubar.querySelectorAll('.top, #own-tab')); }
  function openTopOf(dd) { while (dd && +dd.dataset.level > 0) dd = dd.owner.closest('.dropdown'); return dd && dd.owner; }
  // The next usable top-level item from top, in direction step.
  function nextTop(top, step) {
    var all = tops(), i = all.indexOf(top);
    for (var n = 1; n <= all.length; n++) {
      var t = all[(i + step * n + all.length * n) % all.length];
      if (!t.classList.contains('disabled')) return t;
    }
    return top;
  }
  function focusTop(top) {
    tops().forEach(function (t) { t.tabIndex = t === top ? 0 : -1; });
    top.focus();
  }
  // The bar takes the focus (F10, Alt): its first item, no menu open.
  function enterBar() { closeMenus(); var all = tops(), t = all.filter(function (x) { return x.tabIndex === 0; })[0] || all[0]; if (t) focusTop(t); }
  function leaveBar() { closeMenus(); canvas.focus(); }
  function inBar() { return menubar.contains(document.activeElement); }
  // A top-level item chosen: its menu opens (focus on its first item), a
  // command runs.
  function chooseTop(top) {
    if (!top.item) { top.click(); return; }
    if (top.classList.contains('disabled')) return;
    if (top.item.items) openTop(top, true); else command(top.item);
  }
  function menuKey(e) {
    var dd = openMenu, rows = Array.prototype.slice.call(dd.querySelectorAll('.item'));
    var hot = dd.querySelector('.item.hot'), i = rows.indexOf(hot), level = +dd.dataset.level;
    var key = e.key;
    if (key === 'Alt') { altAlone = !e.repeat; return; }
    if (e.altKey && key.length === 1) {
      // Alt and a menu's letter: that menu (the next of those sharing it).
      var other = topByMnemonic(key, openTopOf(dd));
      if (other) chooseTop(other);
      e.preventDefault();
      return;
    }
    if (key === 'Escape') {
      if (level > 0) { var parentRow = dd.owner; dd.remove(); openMenu = parentRow.closest('.dropdown'); parentRow.setAttribute('aria-expanded', 'false'); parentRow.focus(); }
      // A menu opened from the keyboard goes back to the bar, one opened by the mouse to the plot.
      else { var t = dd.owner, byKey = dd.byKey; closeMenus(); if (t && byKey) focusTop(t); else canvas.focus(); }
    } else if (key === 'ArrowDown' || key === 'ArrowUp') {
      if (rows.length) highlight(dd, rows[(i + (key === 'ArrowDown' ? 1 : rows.length - 1) + (i < 0 && key === 'ArrowUp' ? 1 : 0)) % rows.length] || rows[0], true);
    } else if (key === 'Home' || key === 'End') {
      if (rows.length) highlight(dd, key === 'Home' ? rows[0] : rows[rows.length - 1], true);
    } else if (key === 'ArrowRight' && hot && hot.item.items && !hot.classList.contains('disabled')) {
      activate(dd, hot);
    } else if (key === 'ArrowLeft' && level > 0) {
      var pr = dd.owner; dd.remove(); openMenu = pr.closest('.dropdown'); pr.setAttribute('aria-expanded', 'false'); pr.focus();
    } else if (key === 'ArrowLeft' || key === 'ArrowRight') {
      var top = openTopOf(dd), next = top && nextTop(top, key === 'ArrowRight' ? 1 : -1);
      if (next) { if (next.item && next.item.items) openTop(next, true); else { closeMenus(); focusTop(next); } }
    } else if ((key === 'Enter' || key === ' ') && hot) activate(dd, hot);
    else if (key === 'Tab' || key === 'F10') leaveBar();
    else if (key.length === 1 && dd.mnemonics[key.toUpperCase()]) activate(dd, dd.mnemonics[key.toUpperCase()]);
    e.preventDefault();
  }
  // Keys while a top-level item has the focus and no menu is open.
  function barKey(e) {
    var top = document.activeElement.closest('.top, #own-tab'), key = e.key;
    if (!top) return false;
    if (key === 'ArrowRight' || key === 'ArrowLeft') focusTop(nextTop(top, key === 'ArrowRight' ? 1 : -1));
    else if (key === 'Home') focusTop(tops()[0]);
    else if (key === 'End') focusTop(tops()[tops().length - 1]);
    else if (key === 'ArrowDown' || key === 'Enter' || key === ' ') chooseTop(top);
    else if (key === 'Escape' || key === 'Tab' || key === 'F10') leaveBar();
    else if (key.length === 1 && !e.ctrlKey && !e.metaKey) { var m = topByMnemonic(key, top); if (m) chooseTop(m); }
    else return true;
    e.preventDefault();
    return true;
  }
  // The top-level item a letter names (its underlined letter, or else its
  // first): the next one after `from` when several share it.
  function topByMnemonic(letter, from) {
    var list = menubar.mnemonics[letter.toUpperCase()] || [];
    if (!list.length) return null;
    var i = list.indexOf(from);
    return list[(i + 1) % list.length];
  }

  // A run button's name: the text of the menu item it stands for (the one
  // of the same id, or the Start button's Start Calc).
  var START_BUTTON = 0x3000 + 309, START = 0x3000 + 301;  // resources/ids.hpp
  function buttonName(item, menu) {
    var id = item.id === START_BUTTON ? START : item.id, found = '';
    (function walk(items) { (items || []).forEach(function (it) { if (!found && it.id === id && !it.xpm && !it.items) found = plainLabel(it.text); walk(it.items); }); })(menu);
    return found || 'Button';
  }

  Module.hhUi = {
    createMain: function (title, menu, keys) {
      document.title = title;
      accelerators = keys;
      menubar.textContent = '';
      menubar.mnemonics = {};
      menubar.setAttribute('role', 'menubar');
      menubar.setAttribute('aria-label', title);
      menu.forEach(function (item, n) {
        var top = document.createElement('span'); top.className = 'top'; top.item = item;
        top.setAttribute('role', 'menuitem'); top.tabIndex = n === 0 ? 0 : -1;
        var mn = '', name = plainLabel(item.text);
        if (item.xpm) {
          var im = xpmImage(item.xpm); im.alt = ''; top.appendChild(im);
          name = buttonName(item, menu);
          top.title = name;
        } else mn = mnemonicHtml(top, item.text);
        top.setAttribute('aria-label', name);
        if (item.items) { top.setAttribute('aria-haspopup', 'menu'); top.setAttribute('aria-expanded', 'false'); }
        // Alt and the underlined letter, or else the first letter of the name.
        var letter = (mn || name.charAt(0)).toUpperCase();
        if (letter && !item.xpm) {
          (menubar.mnemonics[letter] = menubar.mnemonics[letter] || []).push(top);
          top.setAttribute('aria-keyshortcuts', 'Alt+' + letter);
        }
        menuEls[item.id] = top;
        top.addEventListener('click', function (e) {
          e.stopPropagation();
          if (top.classList.contains('disabled')) return;
          if (item.items) { if (top.classList.contains('open')) { closeMenus(); top.focus(); } else openTop(top); } else command(item);
        });
        top.addEventListener('mouseenter', function () { if (openMenu && item.items && !top.classList.contains('open')) openTop(top); });
        menubar.appendChild(top);
        (function walk(items) { (items || []).forEach(function (it) { if (!menuEls[it.id]) menuEls[it.id] = document.createElement('div'); walk(it.items); }); })(item.items);
      });
      // After the menus, at the bar's right end.
      ownTabLink();
      var s = clientSize();
      return (s[0] << 16) | s[1];
    },
    show: function () { canvas.style.visibility = 'visible'; },
    enable: function (id, on) {
      var el = menuEls[id]; if (!el) return;
      el.classList.toggle('disabled', !on);
      if (el.parentNode === menubar) { if (on) el.removeAttribute('aria-disabled'); else el.setAttribute('aria-disabled', 'true'); }
      document.querySelectorAll('.dropdown .item[data-id="' + id + '"]').forEach(function (r) {
        r.classList.toggle('disabled', !on);
        if (on) r.removeAttribute('aria-disabled'); else r.setAttribute('aria-disabled', 'true');
      });
    },
    // The window's frame: w × h device pixels at k per CSS pixel.
    present: function (ptr, w, h, k) {
      k = k || 1;
      if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
      canvas.style.width = (w / k) + 'px'; canvas.style.height = (h / k) + 'px';
      var img = ctx.createImageData(w, h);
      img.data.set(HEAPU8.subarray(ptr, ptr + w * h * 4));
      ctx.putImageData(img, 0, 0);
      frameScale = k;
      if (!drawn) { drawn = true; Module.hhFirstDrawn = performance.now(); }
      Module.hhFrames = (Module.hhFrames || 0) + 1;
      // Drawn for a ratio the screen has left meanwhile: again at the new one.
      if (k !== deviceScale()) resizeWindow();
    },
    scale: function () { return deviceScale(); },
    // The result of a run or an experiment in words, for a screen reader.
    announce: function (text) { announce(text); },
    // A modal dialog lies on an overlay that keeps the rest of the page from
    // the user; a modeless one (a form) is a panel of its own, moved by its
    // title bar, whose close button asks its procedure.
    openDialog: function (token, t) {
      var overlay = null;
      if (!t.modeless) { overlay = document.createElement('div'); overlay.className = 'overlay'; }
      var box = document.createElement('div'); box.className = 'dialog' + (t.titleBar ? '' : ' framed') + (t.modeless ? ' form' : '');
      box.setAttribute('role', 'dialog'); box.dataset.token = token;
      box.setAttribute('aria-label', t.title || document.title);
      if (!t.modeless) box.setAttribute('aria-modal', 'true');
      if (t.titleBar) {
        var tb = document.createElement('div'); tb.className = 'title'; tb.textContent = t.title; box.appendChild(tb);
        if (t.modeless) {
          var x = document.createElement('button'); x.type = 'button'; x.className = 'close'; x.textContent = '\u00d7';
          x.title = 'Close'; x.tabIndex = -1;
          x.addEventListener('click', function () { _hh_web_dialog(token, 7, 0, 0); });
          tb.appendChild(x);
          dragBy(tb, box);
        }
      }
      var area = document.createElement('div'); area.className = 'area'; area.style.width = t.w + 'px'; area.style.height = t.h + 'px';
      box.appendChild(area);
      if (t.id === ABOUT_DIALOG) {
        // Which of the two builds runs on this page.
        var ed = document.createElement('div'); ed.className = 'edition'; ed.style.width = t.w + 'px';
        ed.textContent = editionText();
        box.appendChild(ed);
      }
      var d = { overlay: overlay, box: box, els: {}, first: null, mnemonics: {} };
      t.controls.forEach(function (c, n) {
        var el, focus;
        switch (c.kind) {
          case 0: case 1: el = document.createElement('div'); el.className = 'static' + (c.kind === 1 ? ' centred' : ''); el.textContent = c.text;
            // A table of lines scrolls within its place.
            el.classList.toggle('lines', isTable(c.text)); break;
          case 2: el = document.createElement('input'); el.type = 'text'; el.className = 'entry'; el.value = c.text; focus = el;
            // A field of one number never negative: a phone shows its decimal
            // keypad. Others (a potential, a current, a list of them) keep the
            // keyboard that has the minus sign, the comma and E.
            if (c.unsigned) el.setAttribute('inputmode', 'decimal');
            el.addEventListener('input', function () { _hh_web_dialog(token, 3, c.id, str(el.value)); });
            // The frame lies outside the text area.
            c.x -= 3; c.w += 6; break;
          case 3: case 4: case 5: el = document.createElement('button'); el.type = 'button'; el.className = 'button' + (c.kind === 4 ? ' default' : '');
            var bm = mnemonicHtml(el, c.text); focus = el;
            if (bm) d.mnemonics[bm] = el;
            el.addEventListener('click', function () { _hh_web_dialog(token, 1, c.id, 0); }); break;
          case 6: case 7: el = document.createElement('label'); el.className = 'check';
            var input = document.createElement('input'); input.type = c.kind === 6 ? 'checkbox' : 'radio'; input.name = 'g' + token;
            el.appendChild(input); var cm = mnemonicHtml(el, c.text); focus = input;
            if (cm) d.mnemonics[cm] = input;
            input.addEventListener('click', function (e) { e.preventDefault(); _hh_web_dialog(token, 2, c.id, 0); });
            el.input = input; break;
          case 8: el = document.createElement('fieldset'); el.className = 'group';
            var lg = document.createElement('legend'); mnemonicHtml(lg, c.text); el.appendChild(lg); break;
          case 9: el = document.createElement('canvas'); el.className = 'surface';
            el.dataset.w = Math.max(1, c.w); el.dataset.h = Math.max(1, c.h); paintScaled(el, el.getContext('2d'), null, +el.dataset.w, +el.dataset.h);
            el.setAttribute('role', 'img'); el.setAttribute('aria-label', c.text || t.title); break;
          case 10: el = document.createElement('div'); el.className = 'grid'; el.tabIndex = 0; fillGrid(el, c.text); break;
          case 11: el = document.createElement('input'); el.type = 'range'; el.className = 'slider'; focus = el;
            el.min = c.low; el.max = c.high; el.step = 1; el.value = c.text;
            // Moving (held or by a key), then let go.
            el.addEventListener('input', function () { _hh_web_dialog(token, 8, c.id, str(el.value)); });
            el.addEventListener('change', function () { _hh_web_dialog(token, 9, c.id, str(el.value)); }); break;
          default: el = document.createElement('div'); break;
        }
        el.style.left = c.x + 'px'; el.style.top = c.y + 'px'; el.style.width = c.w + 'px'; el.style.height = c.h + 'px';
        el.dataset.id = c.id;
        if (c.tip) el.title = c.tip;
        if (focus) { focus.tabIndex = c.tab ? 0 : -1; if (c.tab && !d.first) d.first = focus; }
        d.els[c.id] = el;
        area.appendChild(el);
      });
      labelEntries(t.controls, d.els, token);
      d.controls = t.controls;  // where they stand, as placeItem moves them
      box.addEventListener('keydown', function (e) {
        if (!t.modeless && trapTab(box, e)) return;
        // Alt and a button's underlined letter: that button, as a click.
        var m = e.altKey && e.key.length === 1 ? d.mnemonics[e.key.toUpperCase()] : null;
        if (m) { e.preventDefault(); m.focus(); m.click(); }
        else if (e.key === 'Escape') { e.preventDefault(); _hh_web_dialog(token, 4, 0, 0); }
        else if (e.key === 'Enter') { e.preventDefault(); _hh_web_dialog(token, 5, 0, 0); }
        else if (e.key === 'F1' && !modified(e)) { e.preventDefault(); _hh_web_dialog(token, 6, 0, 0); }
        e.stopPropagation();
      });
      d.modeless = !overlay;
      if (overlay) { overlay.appendChild(box); modal++; } else overlay = box;
      d.overlay = overlay;
      overlay.style.visibility = 'hidden';
      document.body.appendChild(overlay);
      dialogs[token] = d;
    },
    showDialog: function (token) {
      var d = dialogs[token]; if (!d) return;
      d.overlay.style.visibility = 'visible';
      var r = canvas.getBoundingClientRect(), b = d.box.getBoundingClientRect();
      if (d.modeless) {
        // At the right of the page, below the menu bar.
        d.box.style.left = Math.max(0, window.innerWidth - b.width - 8) + 'px';
        d.box.style.top = (menubar.offsetHeight + 4) + 'px';
      } else {
        d.box.style.left = Math.max(0, r.left + (r.width - b.width) / 2) + 'px';
        d.box.style.top = Math.max(0, r.top + (r.height - b.height) / 2) + 'px';
      }
      if (d.first) { d.first.focus(); if (d.first.select) d.first.select(); }
      replayKeys(d.first);
    },
    focus: function (token, id) {
      var d = dialogs[token]; if (!d || !d.els[id]) return;
      var el = d.els[id]; el.focus(); if (el.tagName === 'INPUT') el.select();
    },
    setText: function (token, id, text) {
      var d = dialogs[token]; if (!d || !d.els[id]) return;
      var el = d.els[id];
      if (el.type === 'range') { el.value = text; return; }
      if (el.tagName === 'INPUT') { el.value = text; el.setSelectionRange(0, 0); if (document.activeElement === el) el.select(); }
      else if (el.classList.contains('grid')) fillGrid(el, text);
      else if (el.tagName === 'DIV') { el.textContent = text; el.classList.toggle('lines', isTable(text)); }
      else if (el.tagName === 'CANVAS') return;
      else { var keep = el.input; el.textContent = ''; if (keep) el.appendChild(keep); mnemonicHtml(el.tagName === 'FIELDSET' ? el.appendChild(document.createElement('legend')) : el, text); }
    },
    showItem: function (token, id, shown) {
      var d = dialogs[token]; if (!d || !d.els[id]) return;
      d.els[id].style.display = shown ? '' : 'none';
      var c = d.controls && d.controls.find(function (o) { return o.id === id; });
      if (c) c.hidden = !shown;
    },
    placeItem: function (token, id, x, y, w, h) {
      var d = dialogs[token], el = d && d.els[id]; if (!el) return;
      if (el.tagName === 'INPUT') { x -= 3; w += 6; }
      el.style.left = x + 'px'; el.style.top = y + 'px'; el.style.width = w + 'px'; el.style.height = h + 'px';
      if (el.tagName === 'CANVAS') {
        el.dataset.w = Math.max(1, w); el.dataset.h = Math.max(1, h);
        paintScaled(el, el.getContext('2d'), null, +el.dataset.w, +el.dataset.h);
      }
      // An entry field is named by the text now at its left.
      if (el.tagName === 'INPUT' || (el.tagName === 'DIV' && el.classList.contains('static'))) {
        var c = d.controls && d.controls.find(function (o) { return o.id === id; });
        if (c) { c.x = x; c.y = y; c.w = w; c.h = h; labelEntries(d.controls.filter(function (o) { return !o.hidden; }), d.els, token); }
      }
    },
    setChecks: function (token, checks) {
      var d = dialogs[token]; if (!d) return;
      Object.keys(checks).forEach(function (id) { if (d.els[id] && d.els[id].input) d.els[id].input.checked = checks[id]; });
    },
    closeDialog: function (token) {
      var d = dialogs[token]; if (!d) return;
      d.overlay.remove(); delete dialogs[token];
      if (!d.modeless) modal--;
      canvas.focus();
    },
    // A form's drawing area: the pixels (R, G, B, A) from its top left.
    // w × h device pixels at `scale` device pixels per client pixel.
    drawSurface: function (token, id, ptr, w, h, scale) {
      var d = dialogs[token], el = d && d.els[id]; if (!el || el.tagName !== 'CANVAS') return;
      var cw = +el.dataset.w, ch = +el.dataset.h;
      var img = null;
      if (w > 0 && h > 0) { img = new ImageData(w, h); img.data.set(HEAPU8.subarray(ptr, ptr + w * h * 4)); }
      el.frame = img;
      el.frameScale = scale;
      paintScaled(el, el.getContext('2d'), img, cw, ch, scale);
    },
    messageBox: function (token, text) {
      var overlay = document.createElement('div'); overlay.className = 'overlay';
      var box = document.createElement('div'); box.className = 'dialog message'; box.setAttribute('role', 'alertdialog');
      box.setAttribute('aria-modal', 'true'); box.setAttribute('aria-label', document.title);
      var p = document.createElement('div'); p.className = 'text'; p.textContent = text; box.appendChild(p);
      p.id = 'message-' + token; box.setAttribute('aria-describedby', p.id);
      var ok = document.createElement('button'); ok.type = 'button'; ok.className = 'button default'; ok.textContent = 'OK'; box.appendChild(ok);
      function done() { overlay.remove(); modal--; _hh_web_answer(token, 0); }
      ok.addEventListener('click', done);
      box.addEventListener('keydown', function (e) { e.stopPropagation(); if (trapTab(box, e)) return; if (e.key === 'Escape' || e.key === 'Enter') { e.preventDefault(); done(); } });
      overlay.appendChild(box); document.body.appendChild(overlay); modal++;
      keyBuffer = []; bufferUntil = 0;
      ok.focus();
    },
    // Quit on the page: asked first, Cancel the default (a stray Q and Enter keep the runs).
    askQuit: function (token) {
      var overlay = document.createElement('div'); overlay.className = 'overlay';
      var box = document.createElement('div'); box.className = 'dialog message quit'; box.setAttribute('role', 'alertdialog');
      box.setAttribute('aria-modal', 'true'); box.setAttribute('aria-label', 'Quit');
      var p = document.createElement('div'); p.className = 'text'; p.id = 'quit-' + token;
      p.textContent = 'Quit stops hhcalc on this page: the runs and the stimulation are lost. Reload the page to start again.';
      box.setAttribute('aria-describedby', p.id); box.appendChild(p);
      var row = document.createElement('div'); row.className = 'buttons';
      var quit = document.createElement('button'); quit.type = 'button'; quit.className = 'button'; quit.textContent = 'Quit';
      var cancel = document.createElement('button'); cancel.type = 'button'; cancel.className = 'button default'; cancel.textContent = 'Cancel';
      row.appendChild(quit); row.appendChild(cancel); box.appendChild(row);
      var finished = false;
      function done(answer) { if (finished) return; finished = true; overlay.remove(); modal--; _hh_web_answer(token, answer ? str(answer) : 0); canvas.focus(); }
      quit.addEventListener('click', function () { done('quit'); });
      cancel.addEventListener('click', function () { done(''); });
      box.addEventListener('keydown', function (e) {
        e.stopPropagation();
        if (trapTab(box, e)) return;
        if (e.key === 'Escape') { e.preventDefault(); done(''); }
      });
      overlay.appendChild(box); document.body.appendChild(overlay); modal++;
      keyBuffer = []; bufferUntil = 0;
      cancel.focus();
    },
    askFile: function (token, title, pattern, save) {
      var overlay = document.createElement('div'); overlay.className = 'overlay';
      var box = document.createElement('div'); box.className = 'dialog file'; box.setAttribute('role', 'dialog');
      box.setAttribute('aria-modal', 'true'); box.setAttribute('aria-label', title);
      var tb = document.createElement('div'); tb.className = 'title'; tb.textContent = title; box.appendChild(tb);
      var ext = pattern.replace(/^\*/, '').toLowerCase();
      var input = document.createElement('input');
      var finished = false;
      function done(answer) { if (finished) return; finished = true; overlay.remove(); modal--; _hh_web_answer(token, answer ? str(answer) : 0); canvas.focus(); }
      if (save) { input.type = 'text'; input.className = 'name'; input.value = 'hhcalc' + ext; }
      else {
        input.type = 'file'; input.accept = ext;
        input.addEventListener('change', function () {
          var f = input.files[0]; if (!f) return;
          f.arrayBuffer().then(function (buf) {
            var name = f.name.replace(/^.*[\/\\]/, '').replace(/^\.+/, '') || 'settings' + ext;
            FS.writeFile('/work/' + name, new Uint8Array(buf));
            done('/work/' + name);
          });
        });
      }
      input.setAttribute('aria-label', title);
      box.appendChild(input);
      var row = document.createElement('div'); row.className = 'buttons';
      if (save) { var ok = document.createElement('button'); ok.type = 'button'; ok.className = 'button default'; ok.textContent = 'OK';
        ok.addEventListener('click', function () { done(input.value.trim()); }); row.appendChild(ok); }
      var cancel = document.createElement('button'); cancel.type = 'button'; cancel.className = 'button'; cancel.textContent = 'Cancel';
      cancel.addEventListener('click', function () { done(''); }); row.appendChild(cancel);
      box.appendChild(row);
      box.addEventListener('keydown', function (e) {
        e.stopPropagation();
        if (trapTab(box, e)) return;
        if (e.key === 'Escape') { e.preventDefault(); done(''); }
        else if (e.key === 'Enter' && save) { e.preventDefault(); done(input.value.trim()); }
      });
      overlay.appendChild(box); document.body.appendChild(overlay); modal++;
      keyBuffer = []; bufferUntil = 0;
      if (save) { input.focus(); input.select(); } else input.focus();
    },
    // A help page of the program's own (no scripts run in it, no link is
    // followed) over everything else, with a Close button.
    showHelp: function (token, title, html) {
      var overlay = document.createElement('div'); overlay.className = 'overlay help';
      var box = document.createElement('div'); box.className = 'dialog help'; box.setAttribute('role', 'dialog');
      box.setAttribute('aria-label', title); box.setAttribute('aria-modal', 'true');
      var tb = document.createElement('div'); tb.className = 'title'; tb.textContent = title; box.appendChild(tb);
      var page = document.createElement('iframe'); page.className = 'page'; page.title = title;
      page.setAttribute('sandbox', 'allow-same-origin'); page.srcdoc = html;
      page.addEventListener('load', function () {
        var doc = page.contentDocument; if (!doc) return;
        // The sections of the README a page names lead to the site's README
        // page, opened beside the program; no other link is followed.
        doc.querySelectorAll('p.readme cite').forEach(function (c) {
          var a = doc.createElement('a');
          a.href = new URL('readme.html#' + readmeAnchor(c.textContent), location.href).href;
          a.dataset.readme = '1';
          c.parentNode.insertBefore(a, c); a.appendChild(c);
        });
        doc.addEventListener('click', function (e) {
          var a = e.target.closest && e.target.closest('a');
          if (!a) return;
          e.preventDefault();
          if (a.dataset.readme) window.open(a.href, '_blank', 'noopener');
        });
        doc.addEventListener('keydown', function (e) { if (e.key === 'Escape') { e.preventDefault(); done(); } });
      });
      box.appendChild(page);
      var row = document.createElement('div'); row.className = 'buttons';
      var close = document.createElement('button'); close.type = 'button'; close.className = 'button default'; close.textContent = 'Close';
      row.appendChild(close); box.appendChild(row);
      var previous = document.activeElement, finished = false;
      function done() {
        if (finished) return; finished = true;
        overlay.remove(); modal--; _hh_web_answer(token, 0);
        if (previous && document.contains(previous)) previous.focus(); else canvas.focus();
      }
      close.addEventListener('click', done);
      box.addEventListener('keydown', function (e) { e.stopPropagation(); if (trapTab(box, e)) return; if (e.key === 'Escape') { e.preventDefault(); done(); } });
      overlay.appendChild(box); document.body.appendChild(overlay); modal++;
      keyBuffer = []; bufferUntil = 0;
      close.focus();
    },
    userSetting: function (key) { try { return localStorage.getItem('hhcalc-setting:' + key); } catch (e) { return null; } },
    setUserSetting: function (key, value) {
      try { localStorage.setItem('hhcalc-setting:' + key, value); return localStorage.getItem('hhcalc-setting:' + key) === value; }
      catch (e) { return false; }
    },
    download: function (name, ptr, len) {
      try {
        var blob = new Blob([HEAPU8.slice(ptr, ptr + len)], { type: 'application/octet-stream' });
        var a = document.createElement('a'); a.href = URL.createObjectURL(blob); a.download = name;
        document.body.appendChild(a); a.click(); a.remove();
        setTimeout(function () { URL.revokeObjectURL(a.href); }, 10000);
      } catch (e) {
        notice(name + ' was not saved: the browser could not take the file (' + (e && e.message || e) + ').');
      }
    },
    storeFile: function (name, text) {
      try { localStorage.setItem('hhcalc:' + name, text); }
      catch (e) { notice(name + ' is saved for this visit only: this browser does not keep it for the next one (' + e.message + ').'); }
    },
    copy: function (text) {
      if (!navigator.clipboard) return console.warn('hhcalc: this page has no clipboard (it needs a secure origin)');
      navigator.clipboard.writeText(text).catch(function (e) { console.warn('hhcalc: the clipboard refused the traces: ' + e); });
    },
    // The command of a key has run (and any dialog it opened has closed):
    // keys held back meanwhile are handled now.
    keyDone: function () {
      var keys = keyBuffer; keyBuffer = []; bufferUntil = 0;
      keys.forEach(function (k) { if (k.length === 1) accelerator(k); });
    },
    // For tests and tools: whether a menu item is enabled.
    menuEnabled: function (id) { return !!menuEls[id] && !menuEls[id].classList.contains('disabled'); },
    ended: function () { document.body.classList.add('ended'); }
  };

  // A failure on the page is reported in the console with its place, not
  // only as the program's unknown exception.
  Object.keys(Module.hhUi).forEach(function (k) {
    var f = Module.hhUi[k];
    Module.hhUi[k] = function () {
      try { return f.apply(null, arguments); } catch (e) { console.error('hhcalc page: ' + k + ': ' + (e && e.stack || e)); throw e; }
    };
  });

  // Tab and Shift+Tab go round the tab stops of a modal box and never leave
  // it; true when the key was one of them.
  function tabStops(box) {
    return Array.prototype.slice.call(box.querySelectorAll('input, button, iframe, [tabindex]')).filter(function (el) {
      return el.tabIndex >= 0 && !el.disabled && el.getClientRects().length > 0;
    });
  }
  function trapTab(box, e) {
    if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey) return false;
    var stops = tabStops(box);
    e.preventDefault();
    if (!stops.length) return true;
    var i = stops.indexOf(document.activeElement);
    var next = e.shiftKey ? (i <= 0 ? stops.length - 1 : i - 1) : (i < 0 || i === stops.length - 1 ? 0 : i + 1);
    stops[next].focus();
    if (stops[next].select && stops[next].type === 'text') stops[next].select();
    return true;
  }
  // The focus never leaves the topmost modal box: a focus that lands
  // outside it (a click on the page around it) goes back in.
  function keepFocusInModal(e) {
    if (modal <= 0) return;
    var overlays = document.querySelectorAll('.overlay'), top = overlays[overlays.length - 1];
    var box = top && top.querySelector('.dialog');
    if (!box || box.contains(e.target)) return;
    var stops = tabStops(box);
    if (stops.length) stops[0].focus();
  }
  // Four lines or more: a table, which scrolls within its place.
  function isTable(text) { return text.split('\n').length > 4; }
  // An entry field or a slider is named by the text at its left on the same
  // line (or else the text above it), as the eye reads the dialog.
  function labelEntries(controls, els, token) {
    controls.forEach(function (c) {
      if (c.kind !== 2 && c.kind !== 11) return;
      var best = null, bestGap = Infinity, cy = c.y + c.h / 2;
      controls.forEach(function (o) {
        if ((o.kind !== 0 && o.kind !== 1) || !o.text) return;
        var left = o.x + o.w <= c.x + 4 && o.y <= cy && o.y + o.h >= cy;
        var above = o.y + o.h <= c.y + 2 && o.x < c.x + c.w && o.x + o.w > c.x;
        var gap = left ? c.x - (o.x + o.w) : above ? 1000 + c.y - (o.y + o.h) : Infinity;
        if (gap < bestGap) { bestGap = gap; best = o; }
      });
      var el = els[c.id], label = best && els[best.id];
      if (label) { label.id = label.id || 'd' + token + '-' + best.id; el.setAttribute('aria-labelledby', label.id); }
      else if (!el.title) el.setAttribute('aria-label', 'Value');
    });
  }

  // What the page could not do, in a line of its own over the page that
  // its button closes; the program goes on.
  // A table control's tab-separated text: the header line, then the rows.
  function fillGrid(el, text) {
    el.textContent = '';
    var table = document.createElement('table');
    text.split('\n').forEach(function (line, i) {
      if (i > 0 && line === '') return;
      var tr = document.createElement('tr');
      line.split('\t').forEach(function (cell) {
        var td = document.createElement(i === 0 ? 'th' : 'td'); td.textContent = cell; tr.appendChild(td);
      });
      table.appendChild(tr);
    });
    el.appendChild(table);
  }
  function notice(text) {
    var n = document.createElement('div'); n.className = 'notice'; n.setAttribute('role', 'alert');
    var t = document.createElement('span'); t.textContent = text; n.appendChild(t);
    var b = document.createElement('button'); b.type = 'button'; b.textContent = 'OK';
    b.addEventListener('click', function () { n.remove(); canvas.focus(); });
    n.appendChild(b);
    document.body.appendChild(n);
  }
  // A section's anchor in readme.html, as tools/web-readme.py makes it.
  function readmeAnchor(title) {
    return title.replace(/\s+/g, ' ').trim().toLowerCase().replace(/[^\p{L}\p{N}_\- ]/gu, '').replace(/ /g, '-');
  }

  // An element placed at (x, y), its top left kept on the page.
  function placeOnPage(el, x, y) {
    el.style.left = Math.min(Math.max(0, x), Math.max(0, window.innerWidth - 40)) + 'px';
    el.style.top = Math.min(Math.max(0, y), Math.max(0, window.innerHeight - 20)) + 'px';
  }
  function keepOnPage(el) { var r = el.getBoundingClientRect(); placeOnPage(el, r.left, r.top); }
  // On a screen of k device pixels per CSS pixel (devicePixelRatio rounded,
  // 1 to 4) the window draws k × k device pixels for each of its own: lines
  // as blocks, sharp, in the same geometry; text at the device's resolution.
  // A form's pictures come at the screen's ratio too (s device pixels per
  // client pixel); one drawn at another ratio, before the program draws it
  // anew, is scaled to this one without smoothing.
  function deviceScale() { return Math.min(4, Math.max(1, Math.round(window.devicePixelRatio || 1))); }
  var scratch = null;
  function paintScaled(el, g, img, w, h, s) {
    var k = deviceScale();
    s = s || 1;
    if (el.width !== w * k || el.height !== h * k) { el.width = w * k; el.height = h * k; }
    el.style.width = w + 'px'; el.style.height = h + 'px';
    if (!img) { g.fillStyle = '#fff'; g.fillRect(0, 0, el.width, el.height); return; }
    g.fillStyle = '#fff'; g.fillRect(0, 0, el.width, el.height);
    if (k === s) { g.putImageData(img, 0, 0); return; }
    scratch = scratch || document.createElement('canvas');
    if (scratch.width < img.width || scratch.height < img.height) { scratch.width = Math.max(scratch.width, img.width); scratch.height = Math.max(scratch.height, img.height); }
    var sg = scratch.getContext('2d');
    sg.putImageData(img, 0, 0);
    g.imageSmoothingEnabled = false;
    g.drawImage(scratch, 0, 0, img.width, img.height, 0, 0, img.width * k / s, img.height * k / s);
  }
  // The program's window at the page's size and the screen's ratio.
  function resizeWindow() { var s = clientSize(); _hh_web_resize(s[0], s[1], deviceScale()); }
  function repaintAtScale() {
    var k = deviceScale();
    if (drawn && frameScale !== k) resizeWindow();
    document.querySelectorAll('.dialog canvas.surface').forEach(function (c) {
      if (c.width !== +c.dataset.w * k) paintScaled(c, c.getContext('2d'), c.frame || null, +c.dataset.w, +c.dataset.h, c.frameScale);
    });
  }
  // The browser may tell of the change before its ratio reads the new value.
  function repaintSoon() { repaintAtScale(); requestAnimationFrame(repaintAtScale); setTimeout(repaintAtScale, 100); }
  // A new ratio (browser zoom, another screen): every picture again at it.
  function watchDeviceScale() {
    var q = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    var again = function () { repaintSoon(); watchDeviceScale(); };
    if (q.addEventListener) q.addEventListener('change', again, { once: true });
  }
  // Not every change of the ratio is told (an emulated screen, some moves
  // between screens): it is also looked at twice a second.
  function pollDeviceScale() {
    var seen = deviceScale();
    setInterval(function () { var k = deviceScale(); if (k !== seen) { seen = k; repaintAtScale(); } }, 500);
  }
  // A polite live region: a screen reader says the text when it is free.
  function announce(text) {
    var region = document.getElementById('announce');
    if (!region) return;
    // Emptied first, so that the same sentence twice is said twice.
    region.textContent = '';
    setTimeout(function () { region.textContent = text; }, 50);
  }

  // Dragging the handle moves the element, kept on the page.
  function dragBy(handle, el) {
    handle.addEventListener('pointerdown', function (e) {
      if (e.button !== 0 || e.target !== handle) return;
      e.preventDefault();
      var r = el.getBoundingClientRect(), dx = e.clientX - r.left, dy = e.clientY - r.top;
      function move(m) { if (m.pointerId === e.pointerId) placeOnPage(el, m.clientX - dx, m.clientY - dy); }
      function up(m) {
        if (m.pointerId !== e.pointerId) return;
        document.removeEventListener('pointermove', move); document.removeEventListener('pointerup', up); document.removeEventListener('pointercancel', up);
      }
      document.addEventListener('pointermove', move);
      document.addEventListener('pointerup', up);
      document.addEventListener('pointercancel', up);
    });
  }

  // Keys typed right after a command, before its dialog is on the page, go
  // to that dialog once it opens.
  function replayKeys(target) {
    var keys = keyBuffer, live = performance.now() <= bufferUntil;
    keyBuffer = []; bufferUntil = 0;
    if (!target || !live) return;
    keys.forEach(function (k) {
      if (k === 'Enter') target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      else if (target.tagName === 'INPUT' && target.type === 'text') {
        var s = target.selectionStart, e = target.selectionEnd;
        target.value = target.value.slice(0, s) + k + target.value.slice(e);
        target.setSelectionRange(s + 1, s + 1);
        target.dispatchEvent(new Event('input', { bubbles: true }));
      }
    });
  }

  // F1 and the like: true when a modifier is held.
  function modified(e) { return e.altKey || e.ctrlKey || e.metaKey || e.shiftKey; }
  var altAlone = false;
  function onKey(e) {
    if (e.key !== 'Alt') altAlone = false;
    if (modal > 0) return;
    if (openMenu) return menuKey(e);
    if (e.key === 'F10' && !modified(e)) { e.preventDefault(); if (inBar()) leaveBar(); else enterBar(); return; }
    if (e.key === 'Alt') { altAlone = !e.repeat; return; }
    if (e.altKey && e.key.length === 1 && !e.ctrlKey && !e.metaKey) {
      var top = topByMnemonic(e.key, openTopOf(openMenu));
      if (top) { e.preventDefault(); chooseTop(top); }
      return;
    }
    if (inBar() && barKey(e)) return;
    if (e.key === 'F1') { if (!modified(e)) { e.preventDefault(); _hh_web_help(); } return; }
    if (e.metaKey || e.altKey) return;
    if (performance.now() < bufferUntil && (e.key.length === 1 || e.key === 'Enter')) { keyBuffer.push(e.key); e.preventDefault(); return; }
    if (accelerator(e.key)) e.preventDefault();
  }
  // Alt pressed and let go alone: the menu bar takes the focus (or gives it back).
  function onKeyUp(e) {
    if (e.key !== 'Alt' || !altAlone) return;
    altAlone = false;
    if (modal > 0) return;
    e.preventDefault();
    if (openMenu || inBar()) leaveBar(); else enterBar();
  }
  // Until the command has run, keys wait: they may belong to its dialog.
  function accelerator(key) {
    var letter = key.length === 1 ? key.toUpperCase() : '';
    if (!(letter >= 'A' && letter <= 'Z' && accelerators.indexOf(letter) >= 0)) return false;
    keyBuffer = []; bufferUntil = performance.now() + 2000;
    _hh_web_key(letter.charCodeAt(0));
    return true;
  }

  // In a frame of another page (a course platform's), a link at the end of
  // the menu bar opens the program in a tab of its own.
  function ownTabLink() {
    var framed = false;
    try { framed = window.top !== window.self; } catch (e) { framed = true; }
    if (!framed) return;
    var a = document.createElement('a'); a.id = 'own-tab'; a.href = location.href; a.target = '_blank'; a.rel = 'noopener';
    a.textContent = 'Open in its own tab';
    a.setAttribute('role', 'menuitem'); a.tabIndex = -1;
    menubar.appendChild(a);
  }

  function setUp() {
    menubar = document.getElementById('menubar');
    canvas = document.getElementById('screen');
    ctx = canvas.getContext('2d');
    canvas.tabIndex = 0;
    document.addEventListener('keydown', onKey);
    document.addEventListener('keyup', onKeyUp);
    // Alt let go after the page lost the focus (Alt+Tab) is no Alt alone.
    window.addEventListener('blur', function () { altAlone = false; });
    document.addEventListener('click', function () { closeMenus(); });
    document.addEventListener('focusin', keepFocusInModal);
    // A press beside a modal box does not take the focus from it.
    document.addEventListener('mousedown', function (e) {
      if (modal <= 0) return;
      var overlays = document.querySelectorAll('.overlay'), top = overlays[overlays.length - 1];
      var box = top && top.querySelector('.dialog');
      if (box && !box.contains(e.target)) e.preventDefault();
    }, true);
    // Mouse, finger and pen alike: the primary pointer's press, moves and
    // release, held by the canvas while pressed (a drag that leaves it goes on).
    function pointer(kind, e) {
      if (modal || !e.isPrimary) return;
      var r = canvas.getBoundingClientRect();
      var x = Math.floor(e.clientX - r.left), y = Math.floor(e.clientY - r.top);
      _hh_web_mouse(kind, Math.min(Math.max(x, 0), Math.max(0, Math.ceil(r.width) - 1)), Math.min(Math.max(y, 0), Math.max(0, Math.ceil(r.height) - 1)));
    }
    canvas.addEventListener('pointermove', function (e) { pointer(0, e); });
    canvas.addEventListener('pointerdown', function (e) {
      if (e.button !== 0) return;
      if (e.pointerType !== 'mouse') e.preventDefault();
      try { canvas.setPointerCapture(e.pointerId); } catch (x) { /* a pointer already gone */ }
      pointer(1, e);
    });
    canvas.addEventListener('pointerup', function (e) { if (e.button === 0) pointer(2, e); });
    canvas.addEventListener('pointercancel', function (e) { pointer(2, e); });
    watchDeviceScale();
    pollDeviceScale();
    // The bar wraps on a narrow page (and again once the font has come):
    // the plot takes the height left below it.
    if (typeof ResizeObserver !== 'undefined')
      new ResizeObserver(function () { if (menubar.firstChild) resizeWindow(); }).observe(menubar);
    window.addEventListener('resize', function () {
      repaintSoon();
      closeMenus(); resizeWindow();
      // A form stays within reach of its title bar.
      Object.keys(dialogs).forEach(function (k) { var d = dialogs[k]; if (d.modeless) keepOnPage(d.box); });
    });
  }

  // The threaded build without cross-origin isolation (loaded by hand: the
  // page loads the other one then) gets no shared memory, and its threads
  // cannot run: the page says what the host must send.
  if (Module.hhThreads && !self.crossOriginIsolated) {
    var say = function () {
      var p = document.createElement('div'); p.id = 'not-isolated'; p.setAttribute('role', 'alert');
      p.textContent = 'hhcalc cannot start: this page must be served with the headers ' +
        '"Cross-Origin-Opener-Policy: same-origin" and "Cross-Origin-Embedder-Policy: require-corp" ' +
        '(tools/web-serve.sh sends them).';
      document.body.appendChild(p);
    };
    if (document.body) say(); else document.addEventListener('DOMContentLoaded', say);
  }

  Module.preRun = (Module.preRun || []).concat([function () {
    setUp();
    FS.mkdir('/work'); FS.mkdir('/downloads'); FS.mkdir('/font');
    FS.chdir('/work');
    for (var i = 0; i < localStorage.length; i++) {
      var k = localStorage.key(i);
      if (k.indexOf('hhcalc:') === 0 && !/[\/\\]/.test(k.slice(7))) FS.writeFile('/work/' + k.slice(7), localStorage.getItem(k));
    }
    addRunDependency('font');
    // The file a link names for the window: platform/web/page.js.
    var wanted = [fetch('DejaVuSans.ttf').then(function (r) { return r.arrayBuffer(); }).then(function (b) { FS.writeFile('/font/DejaVuSans.ttf', new Uint8Array(b)); })];
    Promise.all(wanted).catch(function (e) { console.error('hhcalc: ' + e); }).then(function () { removeRunDependency('font'); });
  }]);
})();
