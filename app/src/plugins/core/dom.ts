// Small DOM helpers of the core plugins.

/** Shows a panel the way a click on its side tab does; a collapsed sidebar stays collapsed. */
export function clickSideTab(id: string): void {
  for (const tab of document.querySelectorAll<HTMLElement>(".side-tab")) {
    if (tab.getAttribute("data-tab") === id) {
      tab.click();
      return;
    }
  }
}

/** Whether the panel's pane is the sidebar's active one (it may sit in a collapsed sidebar). */
export function isPaneShown(id: string): boolean {
  return document.getElementById(`pane-${id}`)?.classList.contains("active") ?? false;
}
