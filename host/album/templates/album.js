/* kelp album */
// Keys, swipes, the slideshow and full screen for the album's pages. Every
// page works without this script: it only follows the page's own links.
// Served from a web server, a picture page turns to the next in place (the
// next page fetched, the address changed to it, Back returning); opened from
// the file system, where a page may neither read another nor change its
// address to another's, it loads the next page, whose picture is fetched
// ahead so that it shows at once.
(function () {
  'use strict';
  var body = document.body;
  var picturePage = body.classList.contains('picture');
  var delay = Math.max(1, parseInt(body.getAttribute('data-slideshow'), 10) || 5) * 1000;
  var inPlace = location.protocol !== 'file:' && !!window.fetch && !!window.DOMParser && !!history.pushState;
  var playing = null;
  var turning = false;

  function link(selector) { return document.querySelector(selector); }
  function say(text) {
    var status = link('.status');
    if (status) status.textContent = text;
  }
  function showScriptParts() {
    Array.prototype.forEach.call(document.querySelectorAll('.keys, .play'), function (part) { part.hidden = false; });
  }

  // index.html#HOLIDAY_98/IMG0003 scrolls to that thumbnail and gives it the
  // focus, so that the way back from a picture lands where it left.
  function focusTarget() {
    var id = decodeURIComponent(location.hash.slice(1));
    var target = id && document.getElementById(id);
    if (!target || picturePage) return;
    target.focus({ preventScroll: true });
    target.scrollIntoView({ block: 'center' });
  }

  function thumbnails() { return Array.prototype.slice.call(document.querySelectorAll('.grid a')); }
  function moveFocus(step, toEnd) {
    var all = thumbnails();
    if (!all.length) return;
    var at = all.indexOf(document.activeElement);
    var next = toEnd ? (step < 0 ? 0 : all.length - 1) : Math.min(all.length - 1, Math.max(0, at + step));
    if (at < 0 && !toEnd) next = step < 0 ? all.length - 1 : 0;
    all[next].focus();
  }

  // The neighbours' pictures, fetched ahead at the size this screen takes.
  function fetchAhead() {
    Array.prototype.forEach.call(document.querySelectorAll('a.turn[data-srcset]'), function (turn) {
      var image = new Image();
      image.sizes = '100vw';
      image.srcset = turn.getAttribute('data-srcset');
    });
  }

  // The picture page at `url` in place of this one; `push` adds it to the
  // history. Anything unexpected loads the page itself.
  function swapTo(url, push) {
    turning = true;
    return fetch(url).then(function (response) {
      if (!response.ok) throw new Error(response.status);
      return response.text();
    }).then(function (text) {
      var page = new DOMParser().parseFromString(text, 'text/html');
      var main = page.querySelector('main');
      if (!main || !page.body.classList.contains('picture')) throw new Error('not a picture page');
      // The address first: the new page's links are relative to it.
      if (push) history.pushState({ kelp: true }, '', url);
      document.title = page.title;
      // The focus stays on the control that had it (Next, Previous, ...).
      var focused = document.activeElement;
      var control = focused && focused !== body && (focused.getAttribute('rel') || focused.className);
      link('main').replaceWith(document.adoptNode(main));
      var again = control && (link('main [rel="' + control + '"]') || link('main [class="' + control + '"]'));
      if (again) again.focus();
      turning = false;
      showScriptParts();
      fetchAhead();
      if (playing) showPlaying();
    }).catch(function () { location.href = url; });
  }

  function follow(selector, hash) {
    var target = link(selector);
    if (!target) return false;
    if (turning) return true;
    if (inPlace) swapTo(target.href, true);
    else location.href = target.href + (hash || '');
    return true;
  }

  function showPlaying() {
    body.classList.add('playing');
    var play = link('.play');
    if (play) {
      play.textContent = 'Stop the slideshow';
      play.setAttribute('aria-pressed', 'true');
    }
    say('Slideshow: every ' + delay / 1000 + ' seconds; any key or tap stops it.');
  }
  function stopSlideshow() {
    clearTimeout(playing);
    playing = null;
    body.classList.remove('playing');
    var play = link('.play');
    if (play) {
      play.textContent = 'Slideshow';
      play.setAttribute('aria-pressed', 'false');
    }
    if (location.hash === '#play') history.replaceState(null, '', location.pathname + location.search);
    say('Slideshow stopped.');
  }
  function step() {
    if (!link('a[rel=next]')) { stopSlideshow(); return; }
    follow('a[rel=next]', '#play');
    if (inPlace) playing = setTimeout(step, delay);
  }
  function startSlideshow() {
    if (!link('a[rel=next]')) { say('This is the last picture.'); return; }
    playing = setTimeout(step, delay);
    showPlaying();
  }

  // Space on the index plays the slideshow from the thumbnail in focus, or
  // from the first picture.
  function playFromIndex() {
    var all = thumbnails();
    var from = all.indexOf(document.activeElement) >= 0 ? document.activeElement : all[0];
    if (from) location.href = from.href + '#play';
  }

  function fullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(function () {});
  }

  // I: to the information below the picture, and back up to the picture.
  function toggleInformation() {
    var information = link('#information');
    if (!information) return;
    if (window.scrollY + 1 >= information.offsetTop - window.innerHeight / 2) window.scrollTo(0, 0);
    else information.scrollIntoView();
  }

  var pictureKeys = {
    ArrowLeft: function () { follow('a[rel=prev]'); },
    ArrowRight: function () { follow('a[rel=next]'); },
    Escape: function () { location.href = link('a[rel=up]').href; },
    Home: function () { follow('a.first'); },
    End: function () { follow('a.last'); },
    ' ': startSlideshow,
    i: toggleInformation, I: toggleInformation,
    f: fullScreen, F: fullScreen
  };
  var indexKeys = {
    ArrowLeft: function () { moveFocus(-1); },
    ArrowRight: function () { moveFocus(1); },
    Home: function () { moveFocus(-1, true); },
    End: function () { moveFocus(1, true); },
    ' ': playFromIndex,
    f: fullScreen, F: fullScreen
  };

  document.addEventListener('keydown', function (event) {
    if (event.altKey || event.ctrlKey || event.metaKey || event.defaultPrevented) return;
    // Any key stops a running slideshow, and does nothing else.
    if (playing) {
      event.preventDefault();
      stopSlideshow();
      return;
    }
    var action = (picturePage ? pictureKeys : indexKeys)[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  });

  // Any tap or click stops a running slideshow, and does nothing else; the
  // slideshow's control starts it.
  document.addEventListener('click', function (event) {
    if (playing) {
      event.preventDefault();
      event.stopPropagation();
      stopSlideshow();
      return;
    }
    if (event.target.closest && event.target.closest('.play')) startSlideshow();
  }, true);

  // A swipe across a touch screen turns to the next or previous picture.
  var touchX = null, touchY = null;
  document.addEventListener('touchstart', function (event) {
    if (event.touches.length !== 1) { touchX = null; return; }
    touchX = event.touches[0].clientX;
    touchY = event.touches[0].clientY;
  }, { passive: true });
  document.addEventListener('touchend', function (event) {
    if (touchX === null || !picturePage || playing) return;
    var dx = event.changedTouches[0].clientX - touchX, dy = event.changedTouches[0].clientY - touchY;
    touchX = null;
    if (Math.abs(dx) > 60 && Math.abs(dx) > 2 * Math.abs(dy)) follow(dx < 0 ? 'a[rel=next]' : 'a[rel=prev]');
  }, { passive: true });

  // The page turns in place on a click of its own links too.
  if (picturePage && inPlace) {
    document.addEventListener('click', function (event) {
      var turn = event.target.closest && event.target.closest('a[rel=prev], a[rel=next], a.first, a.last');
      if (!turn || event.defaultPrevented || event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) return;
      event.preventDefault();
      if (!turning) swapTo(turn.href, true);
    });
    window.addEventListener('popstate', function () { swapTo(location.href, false); });
  }

  showScriptParts();
  window.addEventListener('hashchange', focusTarget);
  window.addEventListener('pageshow', focusTarget);
  if (picturePage) fetchAhead();
  if (picturePage && location.hash === '#play') startSlideshow();
})();
