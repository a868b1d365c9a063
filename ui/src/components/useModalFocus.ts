// The keyboard for modals: a modal takes the focus when shown, keeps Tab and Shift+Tab inside
// itself, and gives the focus back to where it was when it closes. Open modals stack in paint
// order, later in the document in front; only the front one holds the focus, so a modal shown
// under another one (the new-dashboard form under the patch setup) gets it once it is uncovered.
// While a modal is open no key reaches an element behind it. The window's own shortcuts still see
// keys aimed at the modal. Runs on the page's script thread.
import { useLayoutEffect, useRef, type RefObject } from 'react';

interface OpenModal {
  container: HTMLElement;
  /** Where the focus goes when the modal comes to the front; the container when it gives none. */
  firstFocus: () => HTMLElement | null;
  /** The element focused before the modal was shown in front, to go back to when it closes. */
  returnTo: HTMLElement | null;
  /** The element last focused inside, to go back to when the focus strays out. */
  lastFocused: HTMLElement | null;
}

const openModals: OpenModal[] = [];

const TABBABLE = 'a[href], button, input, select, textarea, [tabindex]';

/** The elements Tab stops at inside `container`, in document order (the page uses no positive tab index). */
function tabStops(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(TABBABLE)).filter(
    (element) =>
      element.tabIndex >= 0 &&
      !element.matches(':disabled') &&
      !(element instanceof HTMLInputElement && element.type === 'hidden') &&
      element.closest('[hidden], [inert]') === null,
  );
}

function frontModal(): OpenModal | undefined {
  let front: OpenModal | undefined;
  for (const modal of openModals) {
    if (!front || front.container.compareDocumentPosition(modal.container) & Node.DOCUMENT_POSITION_FOLLOWING) front = modal;
  }
  return front;
}

function isInside(modal: OpenModal, target: EventTarget | null): boolean {
  return target instanceof Node && modal.container.contains(target);
}

function focusFirst(modal: OpenModal): void {
  const first = modal.firstFocus();
  (first && !first.matches(':disabled') ? first : modal.container).focus();
}

function bringBack(modal: OpenModal): void {
  const last = modal.lastFocused;
  if (last && last.isConnected && modal.container.contains(last)) last.focus();
  else focusFirst(modal);
}

function onFocusIn(event: FocusEvent): void {
  const front = frontModal();
  if (!front) return;
  if (isInside(front, event.target)) front.lastFocused = event.target as HTMLElement;
  else bringBack(front);
}

/** Tab from the last stop goes to the first, Shift+Tab from the first to the last. */
function keepTabInside(front: OpenModal, event: KeyboardEvent): void {
  const stops = tabStops(front.container);
  const first = stops[0];
  const last = stops.at(-1);
  const active = document.activeElement;
  let next: HTMLElement | undefined;
  if (!first || !last) next = front.container;
  else if (!isInside(front, active)) next = event.shiftKey ? last : first;
  else if (event.shiftKey && (active === first || active === front.container)) next = last;
  else if (!event.shiftKey && active === last) next = first;
  if (!next) return;
  event.preventDefault();
  next.focus();
}

function onKey(event: KeyboardEvent): void {
  const front = frontModal();
  if (!front) return;
  const target = event.target;
  // A key aimed at an element behind the modal (the page's body is no such element) goes nowhere.
  const isBehind = target instanceof Element && target !== document.body && target !== document.documentElement && !isInside(front, target);
  if (isBehind) {
    event.preventDefault();
    event.stopImmediatePropagation();
    bringBack(front);
    return;
  }
  if (event.type === 'keydown' && event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) keepTabInside(front, event);
}

const KEY_EVENTS = ['keydown', 'keypress', 'keyup'] as const;

function listen(isOn: boolean): void {
  // The window's capture phase sees every key and focus change before anything else on the page.
  const options = { capture: true };
  if (isOn) {
    window.addEventListener('focusin', onFocusIn, options);
    for (const type of KEY_EVENTS) window.addEventListener(type, onKey, options);
  } else {
    window.removeEventListener('focusin', onFocusIn, options);
    for (const type of KEY_EVENTS) window.removeEventListener(type, onKey, options);
  }
}

function openModal(container: HTMLElement, firstFocus: () => HTMLElement | null): OpenModal {
  const active = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const modal: OpenModal = { container, firstFocus, returnTo: null, lastFocused: null };
  if (openModals.length === 0) listen(true);
  openModals.push(modal);
  if (frontModal() === modal) {
    modal.returnTo = active;
    focusFirst(modal);
  }
  return modal;
}

function closeModal(modal: OpenModal): void {
  const wasFront = frontModal() === modal;
  openModals.splice(openModals.indexOf(modal), 1);
  if (openModals.length === 0) listen(false);
  if (!wasFront) return;
  const next = frontModal();
  const back = modal.returnTo;
  const canGoBack = back !== null && back.isConnected && !modal.container.contains(back) && (!next || next.container.contains(back));
  if (canGoBack) back.focus();
  else if (next) bringBack(next);
  else if (modal.container.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
}

/**
 * Makes the element behind the returned ref a modal while the component is mounted. Give the
 * element `tabIndex={-1}` so that it can hold the focus itself; `firstFocus` names the element
 * that gets the focus when the modal comes to the front, else the modal's own element does.
 */
export function useModalFocus<T extends HTMLElement>(firstFocus?: RefObject<HTMLElement | null>): RefObject<T | null> {
  const containerRef = useRef<T>(null);
  // A layout effect: the focus moves in the same task as the modal appears, before the next key.
  useLayoutEffect(() => {
    const container = containerRef.current;
    if (!container) return undefined;
    const modal = openModal(container, () => firstFocus?.current ?? null);
    return () => closeModal(modal);
    // The modal is one for its whole life; `firstFocus` is a ref, read when it is needed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return containerRef;
}

/** For a modal's backdrop: a press on it leaves the focus where it is instead of dropping it. */
export function keepFocusOnPress(event: { target: EventTarget; currentTarget: EventTarget; preventDefault: () => void }): void {
  if (event.target === event.currentTarget) event.preventDefault();
}
