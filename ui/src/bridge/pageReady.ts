// Tells the native program (and test drivers) that the page has mounted. Module scripts can run
// after the document's load event, so load alone does not mean the page can take calls. Both forms
// are visible from an isolated script world: the event for whoever listens already, the attribute
// for whoever looks later.
export const PAGE_READY_EVENT = 'pelmoran:page-ready';

export function announcePageReady(): void {
  document.documentElement.dataset.pageReady = 'true';
  window.dispatchEvent(new Event(PAGE_READY_EVENT));
}
