// Elements built from parts. Every text goes in as a text node, so that a server's text that
// holds markup is shown as written and never parsed.

export function el(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === null || value === undefined)
      continue;
    element.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of children)
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  return element;
}

export function byId(id) {
  const element = document.getElementById(id);
  if (!element)
    throw new Error(`the page has no element "${id}"`);
  return element;
}

export function show(element, visible) {
  element.hidden = !visible;
}
