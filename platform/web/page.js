// The page's links, session and stored settings: ?protocol=FILE, #p=…
// (a whole protocol in the link) and ?settings=FILE open the window with
// that file; File > Copy Link to This Protocol makes a #p= link; the
// protocol in force survives a reload (sessionStorage); leaving the page
// with work that no file holds asks first; settings kept in this browser's
// storage are shown as such, with a Reset.
var Module = typeof Module !== 'undefined' ? Module : {};
(function () {
  if (typeof window === 'undefined' || typeof document === 'undefined') return;

  var SESSION = 'hhcalc-session:';
  var MAX_PROTOCOL_BYTES = 1 << 20;  // a larger protocol file is refused by the program
  // A protocol of the site's lessons folder, by its plain name.
  var PLAIN_PROTOCOL = /^[A-Za-z0-9][A-Za-z0-9_.\-]*\.toml$/i;
  var leaving = false;  // Reset reloads the page and has asked already

  function session(key) { try { return sessionStorage.getItem(SESSION + key); } catch (e) { return null; } }
  function setSession(key, value) { try { sessionStorage.setItem(SESSION + key, value); } catch (e) { /* none kept */ } }
  function clearSession() {
    try {
      Object.keys(sessionStorage).forEach(function (k) { if (k.indexOf(SESSION) === 0) sessionStorage.removeItem(k); });
    } catch (e) { /* none kept */ }
  }

  // ---------------------------------------------------------------- the protocol in a link

  function toBase64url(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64url(text) {
    if (!/^[A-Za-z0-9_\-]*$/.test(text)) throw new Error('the link holds characters that are not base64url');
    var s = text.replace(/-/g, '+').replace(/_/g, '/');
    while (s.length % 4) s += '=';
    var bin = atob(s), out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }
  // The bytes through a (de)compression stream, at most `limit` of them out.
  function through(bytes, stream, limit) {
    var reader = new Blob([bytes]).stream().pipeThrough(stream).getReader(), parts = [], n = 0;
    return (function next() {
      return reader.read().then(function (r) {
        if (!r.done) {
          parts.push(r.value); n += r.value.length;
          if (n <= limit) return next();
          reader.cancel();
        }
        var out = new Uint8Array(Math.min(n, limit)), at = 0;
        parts.forEach(function (p) { var k = Math.min(p.length, out.length - at); out.set(p.subarray(0, k), at); at += k; });
        return out;
      });
    })();
  }
  // #p=: the protocol's UTF-8 text deflated (raw) and in base64url; #t=:
  // the text itself in base64url, where the browser cannot compress.
  // n=: the file name the window shows.
  function protocolLink(name, text) {
    var base = location.href.replace(/[?#].*$/, '');
    var bytes = new TextEncoder().encode(text);
    var tail = '&n=' + encodeURIComponent(name);
    if (typeof CompressionStream === 'undefined') return Promise.resolve(base + '#t=' + toBase64url(bytes) + tail);
    return through(bytes, new CompressionStream('deflate-raw'), Infinity).then(function (z) { return base + '#p=' + toBase64url(z) + tail; });
  }
  // The protocol text of a #p= or #t= link's fields: a promise of its bytes.
  function linkProtocol(fields) {
    if (fields.has('p')) {
      if (typeof DecompressionStream === 'undefined') return Promise.reject(new Error('this browser cannot decompress the link'));
      return through(fromBase64url(fields.get('p')), new DecompressionStream('deflate-raw'), MAX_PROTOCOL_BYTES + 1);
    }
    return Promise.resolve(fromBase64url(fields.get('t')).subarray(0, MAX_PROTOCOL_BYTES + 1));
  }

  // A line over the page that its button closes; the program goes on.
  function say(text, extra) {
    var n = document.createElement('div'); n.className = 'notice'; n.setAttribute('role', 'alert');
    var t = document.createElement('span'); t.className = 'text'; t.textContent = text; n.appendChild(t);
    if (extra) n.appendChild(extra);
    var b = document.createElement('button'); b.type = 'button'; b.textContent = 'OK';
    function close() { n.remove(); var c = document.getElementById('screen'); if (c) c.focus(); }
    b.addEventListener('click', close);
    // Keys typed here are not the window's commands.
    n.addEventListener('keydown', function (e) { e.stopPropagation(); if (e.key === 'Escape') close(); });
    n.appendChild(b);
    // Above the lines already shown.
    var below = 8;
    document.querySelectorAll('.notice').forEach(function (o) { below = Math.max(below, parseFloat(o.style.bottom || 8) + o.offsetHeight + 4); });
    n.style.bottom = below + 'px';
    (document.body || document.documentElement).appendChild(n);
    return n;
  }

  function showProtocolLink(name, text) {
    protocolLink(name, text).then(function (link) {
      var field = document.createElement('input'); field.type = 'text'; field.readOnly = true; field.className = 'link';
      field.value = link; field.setAttribute('aria-label', 'Link to this protocol');
      var n = say('Link to this protocol:', field);
      n.classList.add('link');
      field.focus(); field.select();
      var label = n.querySelector('.text');
      if (!navigator.clipboard) { label.textContent = 'Link to this protocol (copy it from the field):'; return; }
      navigator.clipboard.writeText(link).then(function () { label.textContent = 'Link to this protocol, copied to the clipboard:'; },
        function () { label.textContent = 'Link to this protocol (copy it from the field):'; });
    }).catch(function (e) { say('No link was made: ' + (e && e.message || e) + '.'); });
  }

  // What the address asks for at start-up: a file for the window (its
  // name, the program's argument) written into the page's folder, or
  // nothing. A missing file is named all the same, and the program says
  // "File Not Found" as the desktop does.
  function startFile() {
    var fields = new URLSearchParams(location.search);
    var hash = new URLSearchParams(location.hash.replace(/^#/, ''));
    var link = location.search + location.hash;
    var wanted = hash.has('p') || hash.has('t') || fields.has('protocol') || fields.has('settings');
    if (!wanted) return Promise.resolve(null);
    // A reload of the page opened by this link gives back its session instead.
    if (session('link') === link && session('protocol')) return Promise.resolve(null);
    clearSession();
    setSession('link', link);
    if (hash.has('p') || hash.has('t')) {
      var name = hash.get('n') || '';
      if (!PLAIN_PROTOCOL.test(name) || name.indexOf('..') >= 0) name = 'link.toml';
      return Promise.resolve(hash).then(linkProtocol).then(function (bytes) { FS.writeFile('/work/' + name, bytes); return name; },
        function (e) { say('The protocol in the link could not be read (' + (e && e.message || e) + '); the window starts without it.'); return null; });
    }
    if (fields.has('protocol')) {
      var file = fields.get('protocol');
      if (!PLAIN_PROTOCOL.test(file) || file.indexOf('..') >= 0) {
        say('The link\'s protocol "' + file + '" is refused: a link names a protocol file of this site\'s lessons ' +
            'folder by its name alone, such as ?protocol=threshold.toml.');
        return Promise.resolve(null);
      }
      return fetchInto('lessons/' + file, file);
    }
    var settings = fields.get('settings');
    // A settings file of this site, by its path below the page.
    if (!/^[\w.\-\/]+$/.test(settings) || settings.indexOf('..') >= 0 || settings.charAt(0) === '/') {
      say('The link\'s settings file "' + settings + '" is refused: a link names a settings file of this site by its ' +
          'path, such as ?settings=lessons/threshold.hxl.');
      return Promise.resolve(null);
    }
    return fetchInto(settings, settings.replace(/^.*\//, ''));
  }
  function fetchInto(url, name) {
    return fetch(url).then(function (r) { return r.ok ? r.arrayBuffer() : null; })
      .catch(function () { return null; })
      .then(function (b) { if (b) FS.writeFile('/work/' + name, new Uint8Array(b)); return name; });
  }

  // ---------------------------------------------------------------- settings kept in this browser

  function storedSettings() {
    var names = [];
    try {
      for (var i = 0; i < localStorage.length; i++) {
        var k = localStorage.key(i);
        if (k.indexOf('hhcalc:') === 0) names.push(k.slice(7));
        else if (k.indexOf('hhcalc-setting:') === 0) names.push(k.slice(15));
      }
    } catch (e) { /* no storage */ }
    return names.sort();
  }
  // A line over the page at the start of a visit while this browser keeps
  // settings of the page (they are in force at every visit, also another
  // person's), and when a setting is kept anew; its Reset forgets them.
  var storedShown = '';
  function showStored() {
    if (!document.body) return;
    var names = storedSettings(), old = document.getElementById('stored-settings');
    if (!names.length) { if (old) old.remove(); storedShown = ''; return; }
    if (names.join('\n') === storedShown) return;
    storedShown = names.join('\n');
    if (old) old.remove();
    var b = document.createElement('button'); b.type = 'button'; b.textContent = 'Reset';
    b.title = 'Forget the settings this browser keeps and start again with the defaults';
    b.addEventListener('click', function (e) { e.stopPropagation(); reset(); });
    var n = say('Settings saved on this browser are in force at every visit: ' + names.join(', ') + '.', b);
    n.id = 'stored-settings';
  }
  function reset() {
    var question = 'Forget the settings saved on this browser (' + storedSettings().join(', ') +
      ') and start again with the defaults?' + (session('unsaved') ? ' The runs and stimuli not saved are lost.' : '');
    if (!window.confirm(question)) return;
    try {
      Object.keys(localStorage).forEach(function (k) {
        if (k.indexOf('hhcalc:') === 0 || k.indexOf('hhcalc-setting:') === 0) localStorage.removeItem(k);
      });
    } catch (e) { /* no storage */ }
    clearSession();
    leaving = true;
    location.reload();
  }

  // ---------------------------------------------------------------- hooks

  var style = document.createElement('style');
  style.textContent = '.notice.link { flex-wrap: wrap; } .notice input.link { flex: 1 1 100%; order: 1; font-size: 12px; }\n';
  (document.head || document.documentElement).appendChild(style);

  Module.hhPage = {
    sessionValue: session,
    setSessionValue: setSession,
    showProtocolLink: showProtocolLink,
  };

  window.addEventListener('beforeunload', function (e) {
    if (leaving || session('unsaved') !== '1') return;
    e.preventDefault();
    e.returnValue = '';
  });
  // A new link typed over this page's address opens its protocol.
  window.addEventListener('hashchange', function () {
    var hash = new URLSearchParams(location.hash.replace(/^#/, ''));
    if (hash.has('p') || hash.has('t')) location.reload();
  });

  Module.preRun = (Module.preRun || []).concat([function () {
    // The menu bar is made anew by the window; the stored settings after it.
    var ui = Module.hhUi;
    ['createMain', 'storeFile', 'setUserSetting'].forEach(function (k) {
      var f = ui[k];
      ui[k] = function () { var r = f.apply(null, arguments); showStored(); return r; };
    });
    // After the program has ended nothing is lost by leaving.
    var ended = ui.ended;
    ui.ended = function () { setSession('unsaved', ''); return ended.apply(null, arguments); };
    setSession('unsaved', '');
    addRunDependency('start-file');
    startFile().then(function (name) {
      if (name) { Module.arguments = [name]; arguments_ = [name]; }
    }).catch(function (e) { console.error('hhcalc: ' + e); })
      .then(function () { removeRunDependency('start-file'); });
  }]);
})();
