// Focus handling shared by dialogs, sheets and popovers.

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]';

export function focusables(container: HTMLElement): HTMLElement[] {
  const active = container.ownerDocument.activeElement;
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => {
    if (el.getAttribute('tabindex') === '-1') return false;
    if (el === active) return true;
    return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  });
}

export function initialFocus(container: HTMLElement): HTMLElement {
  return container.querySelector<HTMLElement>('[data-autofocus]') ?? focusables(container)[0] ?? container;
}

// Keeps Tab inside the container and gives the focus back on close. When the element that
// had the focus is gone (its menu closed), the focus goes to `fallback` (the control that
// opened that menu) rather than to the body.
export function trapFocus(container: HTMLElement, fallback: () => HTMLElement | null | undefined = lastMenuOpener) {
  const doc = container.ownerDocument;
  const before = doc.activeElement as HTMLElement | null;
  if (!container.hasAttribute('tabindex')) container.tabIndex = -1;
  queueMicrotask(() => initialFocus(container).focus());
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Tab') return;
    const list = focusables(container);
    if (list.length === 0) {
      e.preventDefault();
      return;
    }
    const first = list[0];
    const last = list[list.length - 1];
    const at = doc.activeElement;
    if (e.shiftKey && (at === first || at === container || !container.contains(at))) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (at === last || !container.contains(at))) {
      e.preventDefault();
      first.focus();
    }
  };
  container.addEventListener('keydown', onKey);
  return {
    destroy() {
      container.removeEventListener('keydown', onKey);
      const target = before && before.isConnected && before !== doc.body ? before : fallback?.();
      // After the dialog's own nodes leave, so that nothing steals the focus back.
      queueMicrotask(() => {
        if (target && target.isConnected) target.focus();
      });
    },
  };
}

// Whether el is the modal on top: the last one in the document.
export function isTopModal(el: Element | null | undefined): boolean {
  if (!el) return false;
  const modals = el.ownerDocument.querySelectorAll('[aria-modal="true"]');
  return modals[modals.length - 1] === el;
}

// The control that opened the latest menu: where the focus goes when a dialog opened from
// that menu closes after the menu item itself is gone.
let menuOpener: HTMLElement | null = null;

export function rememberMenuOpener(el: Element | null): void {
  if (el instanceof HTMLElement && el !== el.ownerDocument.body) menuOpener = el;
}

export function lastMenuOpener(): HTMLElement | null {
  return menuOpener?.isConnected ? menuOpener : null;
}
