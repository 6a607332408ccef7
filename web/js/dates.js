// The two date forms of the task API: a read gives "taskDate" as YYYY-MM-DD text (1899-12-30
// when the row has none) and "statusDate" as a count of days since 1899-12-30 (or null); a save
// takes both as YYYY-MM-DD text, an empty text storing none.

const dayZero = Date.UTC(1899, 11, 30);
const msPerDay = 86400000;
const isoDate = /^(\d{4})-(\d{2})-(\d{2})$/;

// The read cannot tell a row without a task date from one dated on day zero: shown empty, so
// that saving such a row leaves it without a date rather than giving it one.
export const noDateText = '1899-12-30';

function pad(number, width) {
  return String(number).padStart(width, '0');
}

export function dayCountToIso(days) {
  if (days === null || days === undefined)
    return '';
  const date = new Date(dayZero + Math.floor(Number(days)) * msPerDay);
  return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1, 2)}-${pad(date.getUTCDate(), 2)}`;
}

export function taskDateText(text) {
  const day = String(text ?? '').slice(0, 10);
  return day === noDateText || !isoDate.test(day) ? '' : day;
}

// True for an empty text and for a real calendar day written YYYY-MM-DD.
export function isDateText(text) {
  if (text === '')
    return true;
  const parts = isoDate.exec(text);
  if (!parts)
    return false;
  const [year, month, day] = parts.slice(1).map(Number);
  if (month < 1 || month > 12 || day < 1)
    return false;
  const date = new Date(Date.UTC(2000, month - 1, day));
  date.setUTCFullYear(year);
  return date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}
