// Paints the saved appearance before the first frame, ahead of the style sheet and the
// bundle. Kept in step with src/lib/state/appearance.svelte.ts, which takes over later.
(function () {
  var START = { gece: '#0B1220', lacivert: '#06101F', grafit: '#0E0F12', oled: '#000000', gunduz: '#DFE6F1' };
  var ACCENTS = ['mavi', 'turkuaz', 'mor', 'yesil', 'turuncu'];
  var p = null;
  try {
    p = JSON.parse(localStorage.getItem('zun.appearance'));
  } catch (e) {
    p = null;
  }
  if (p === null || typeof p !== 'object') p = {};
  var theme = Object.prototype.hasOwnProperty.call(START, p.theme) ? p.theme : 'gece';
  if (p.followSystem && window.matchMedia) {
    if (window.matchMedia('(prefers-color-scheme: light)').matches) theme = 'gunduz';
    else if (theme === 'gunduz') theme = 'gece';
  }
  var root = document.documentElement;
  root.setAttribute('data-theme', theme);
  root.setAttribute('data-accent', ACCENTS.indexOf(p.accent) >= 0 ? p.accent : 'mavi');
  if (p.highContrast) root.setAttribute('data-contrast', 'high');
  if (p.reducedMotion) root.setAttribute('data-motion', 'reduced');
  if (p.compact) root.setAttribute('data-density', 'compact');
  if (typeof p.fontSize === 'number' && p.fontSize >= 12 && p.fontSize <= 20) root.style.fontSize = p.fontSize + 'px';
  root.style.background = START[theme];
})();
