// Tells the native program (and test drivers) that the page has mounted. Module scripts can run
// after the document's load event, so load alone does not mean the page can take calls. The
// native bridge's isolated script world listens for the window event and reports it to the
// program; the attribute is for whoever looks later (a test driver polling the document).
export const PAGE_READY_EVENT = 'pelmoran:page-ready';

export function announcePageReady(): void {
  document.documentElement.dataset.pageReady = 'true';
  window.dispatchEvent(new Event(PAGE_READY_EVENT));
}
