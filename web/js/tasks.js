// The task table: one row group per task, one row per item, every editable field in place.
// A row is saved whole, as the service writes every editable column of it.

import { ApiError, saveTaskRow } from './api.js';
import { dayCountToIso, isDateText, taskDateText } from './dates.js';
import { el } from './dom.js';

const fields = [
  { name: 'application', label: 'Application' },
  { name: 'version', label: 'Version' },
  { name: 'taskDate', label: 'Task date', date: true },
  { name: 'reportedBy', label: 'Reported by' },
  { name: 'assignedTo', label: 'Assigned to' },
  { name: 'status', label: 'Status' },
  { name: 'statusDate', label: 'Status date', date: true },
  { name: 'fixedVersion', label: 'Fixed version' },
  { name: 'formSection', label: 'Form section' },
  { name: 'issue', label: 'Issue', long: true },
  { name: 'notes', label: 'Notes', long: true },
];

const dateHint = 'Enter the date as YYYY-MM-DD, for example 2024-03-05, or leave it empty.';

let nextId = 1;

function shownValue(item, field) {
  if (field.name === 'statusDate')
    return dayCountToIso(item.statusDate);
  if (field.name === 'taskDate')
    return taskDateText(item.taskDate);
  return String(item[field.name] ?? '');
}

class TaskRow {
  constructor(item, context) {
    this.item = item;
    this.context = context;
    this.saved = {};
    this.inputs = {};
    this.errors = {};
    this.element = el('tr', { class: 'item' }, el('th', { scope: 'row' }, item.taskItemId));
    for (const field of fields)
      this.element.append(this.cell(field));

    this.button = el('button', { type: 'button', class: 'save' }, 'Save');
    this.button.setAttribute('aria-label', `Save item ${item.taskItemId}`);
    this.button.addEventListener('click', () => this.save());
    this.status = el('span', { class: 'row-status', role: 'status' });
    this.element.append(el('td', { class: 'actions' }, this.button, this.status));
  }

  cell(field) {
    const id = `f${nextId++}`;
    const value = shownValue(this.item, field);
    const input = field.long
      ? el('textarea', { id, rows: 2 })
      : el('input', { id, type: 'text', autocomplete: 'off' });
    if (field.date) {
      input.setAttribute('placeholder', 'YYYY-MM-DD');
      input.setAttribute('inputmode', 'numeric');
      input.classList.add('date');
    }
    input.value = value;
    input.dataset.field = field.name;
    const error = el('span', { id: `${id}-error`, class: 'field-error' });
    input.setAttribute('aria-describedby', error.id);
    input.addEventListener('input', () => this.changed());
    input.addEventListener('keydown', (event) => this.key(event, field));
    this.saved[field.name] = value;
    this.inputs[field.name] = input;
    this.errors[field.name] = error;
    const label = el('label', { for: id, class: 'visually-hidden' }, `${field.label}, item ${this.item.taskItemId}`);
    return el('td', { class: field.long ? 'long' : field.date ? 'date' : null }, label, input, error);
  }

  key(event, field) {
    if (event.key === 'Enter' && (!field.long || event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      this.save();
    } else if (event.key === 'Escape') {
      this.inputs[field.name].value = this.saved[field.name];
      this.setError(field.name, '');
      this.changed();
    }
  }

  get dirty() {
    return fields.some((field) => this.inputs[field.name].value !== this.saved[field.name]);
  }

  changed() {
    this.element.classList.toggle('dirty', this.dirty);
    if (this.dirty)
      this.setStatus('Not saved yet.', 'pending');
    else if (this.status.classList.contains('pending'))
      this.setStatus('', '');
  }

  setStatus(text, kind) {
    this.status.textContent = text;
    this.status.className = `row-status ${kind}`.trim();
  }

  setError(name, text) {
    this.errors[name].textContent = text;
    if (text)
      this.inputs[name].setAttribute('aria-invalid', 'true');
    else
      this.inputs[name].removeAttribute('aria-invalid');
  }

  // The field values as the save sends them; null when a date is not one, each such field
  // then showing why.
  values() {
    const values = {};
    let firstInvalid = null;
    for (const field of fields) {
      let value = this.inputs[field.name].value;
      if (field.date) {
        value = value.trim();
        const valid = isDateText(value);
        this.setError(field.name, valid ? '' : dateHint);
        if (!valid)
          firstInvalid ??= this.inputs[field.name];
      }
      values[field.name] = value;
    }
    if (firstInvalid) {
      firstInvalid.focus();
      return null;
    }
    return values;
  }

  async save() {
    if (this.saving)
      return;
    const values = this.values();
    if (!values) {
      this.setStatus('Not saved: a date is not valid.', 'error');
      return;
    }
    this.saving = true;
    this.button.disabled = true;
    this.setStatus('Saving…', 'pending');
    try {
      const body = { taskItemId: this.item.taskItemId, taskId: this.item.taskId, projectId: this.item.projectId,
                     ...values };
      if (!(await saveTaskRow(this.context.token(), body)))
        throw new ApiError(200, 'The server did not save the row.');
      for (const field of fields) {
        this.saved[field.name] = values[field.name];
        if (field.date)
          this.inputs[field.name].value = values[field.name];
      }
      this.element.classList.toggle('dirty', this.dirty);
      this.setStatus(this.dirty ? 'Saved; changed again since.' : 'Saved.', 'ok');
    } catch (error) {
      if (error instanceof ApiError && error.status === 401) {
        this.setStatus('Not saved: log in again, then save.', 'error');
        this.context.unauthorized(error.message);
      } else {
        this.setStatus(`Not saved: ${error.message}`, 'error');
      }
    } finally {
      this.saving = false;
      this.button.disabled = false;
    }
  }
}

export class TaskTable {
  // context: { token(): the current token, unauthorized(message): the session has ended }
  constructor(table, caption, context) {
    this.table = table;
    this.caption = caption;
    this.context = context;
    this.rows = [];
  }

  get dirty() {
    return this.rows.some((row) => row.dirty);
  }

  clear() {
    for (const body of [...this.table.tBodies])
      body.remove();
    this.rows = [];
    this.table.hidden = true;
  }

  show(projectId, list) {
    this.clear();
    const columns = fields.length + 2;
    for (const task of list.data ?? []) {
      const body = el('tbody', { class: 'task' });
      const items = task.items ?? [];
      body.append(el('tr', { class: 'task-head' },
        el('th', { colspan: columns, scope: 'rowgroup' },
          `Task ${task.taskId}`, el('span', { class: 'count' }, ` (${items.length} ${items.length === 1 ? 'item' : 'items'})`))));
      for (const item of items) {
        const row = new TaskRow(item, this.context);
        this.rows.push(row);
        body.append(row.element);
      }
      this.table.append(body);
    }
    this.caption.textContent = `Tasks of project ${projectId}`;
    this.table.hidden = this.rows.length === 0;
  }
}
