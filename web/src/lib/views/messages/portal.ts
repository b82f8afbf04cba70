// Moves a node to the end of the document body (full-window layers above every pane).
export function portal(node: HTMLElement) {
  node.ownerDocument.body.appendChild(node);
  return {
    destroy() {
      node.remove();
    },
  };
}
