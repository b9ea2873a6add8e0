/* kelp album */
// Keys, swipes, the slideshow and full screen for the album's pages. Every
// page works without this script: it only follows the page's own links.
(function () {
  'use strict';
  var body = document.body;
  var picturePage = body.classList.contains('picture');
  var delay = Math.max(1, parseInt(body.getAttribute('data-slideshow'), 10) || 5) * 1000;
  var playing = null;

  function link(selector) { return document.querySelector(selector); }
  function follow(selector, hash) {
    var target = link(selector);
    if (target) location.href = target.href + (hash || '');
    return !!target;
  }
  function say(text) {
    var status = link('.status');
    if (status) status.textContent = text;
  }

  // index.html#IMG0003 scrolls to that thumbnail and gives it the focus, so
  // that the way back from a picture lands where it left.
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

  function stopSlideshow() {
    clearTimeout(playing);
    playing = null;
    if (location.hash === '#play') history.replaceState(null, '', location.pathname + location.search);
    say('Slideshow stopped.');
  }
  function startSlideshow() {
    if (!link('a[rel=next]')) { say('This is the last picture.'); return; }
    say('Slideshow: the next picture in ' + delay / 1000 + ' seconds; Space stops it.');
    playing = setTimeout(function () { if (!follow('a[rel=next]', '#play')) stopSlideshow(); }, delay);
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

  var pictureKeys = {
    ArrowLeft: function () { follow('a[rel=prev]'); },
    ArrowRight: function () { follow('a[rel=next]'); },
    Escape: function () { follow('a[rel=up]'); },
    Home: function () { follow('a.first'); },
    End: function () { follow('a.last'); },
    ' ': function () { if (playing) stopSlideshow(); else startSlideshow(); },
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
    var action = (picturePage ? pictureKeys : indexKeys)[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  });

  // A swipe across a touch screen turns to the next or previous picture.
  var touchX = null, touchY = null;
  document.addEventListener('touchstart', function (event) {
    if (event.touches.length !== 1) { touchX = null; return; }
    touchX = event.touches[0].clientX;
    touchY = event.touches[0].clientY;
  }, { passive: true });
  document.addEventListener('touchend', function (event) {
    if (touchX === null || !picturePage) return;
    var dx = event.changedTouches[0].clientX - touchX, dy = event.changedTouches[0].clientY - touchY;
    touchX = null;
    if (Math.abs(dx) > 60 && Math.abs(dx) > 2 * Math.abs(dy)) follow(dx < 0 ? 'a[rel=next]' : 'a[rel=prev]');
  }, { passive: true });

  Array.prototype.forEach.call(document.querySelectorAll('.keys'), function (keys) { keys.hidden = false; });
  window.addEventListener('hashchange', focusTarget);
  window.addEventListener('pageshow', focusTarget);
  if (picturePage && location.hash === '#play') startSlideshow();
})();
