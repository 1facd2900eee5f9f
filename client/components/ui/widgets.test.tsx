// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DatePickerInput, isDayAllowed } from './date-picker-input';
import { dateRangeLabel } from './date-range-picker';
import { EditableNumberCell, parseCellNumber } from './editable-number-cell';
import { FilterPill } from './filter-pill';
import { MetricCard } from './metric-card';
import { fadeEdges } from './scroll-fade';
import { scrolledPast } from './scroll-to-top-button';
import { SearchableInput, filterOptions } from './searchable-input';
import { sortRows } from './sortable';
import { TablePagination, pageBounds, pageCount } from './table-pagination';

afterEach(cleanup);

describe('EditableNumberCell', () => {
  it.each([
    ['', 0, null],
    ['-', 0, null],
    ['abc', 0, null],
    ['12', 0, 12],
    ['-5', 0, 0],
    ['-5', -10, -5],
    ['2.5', 1, 2.5],
  ])('parses %j with minimum %d as %j', (text, min, expected) => {
    expect(parseCellNumber(text, min)).toBe(expected);
  });

  function Cell({ onClear, onCommit }: { onClear?: () => void; onCommit?: (n: number) => void }) {
    const [value, setValue] = useState(5);
    return (
      <EditableNumberCell
        aria-label="Quantity"
        value={value}
        onClear={onClear}
        onCommit={(n) => {
          onCommit?.(n);
          setValue(n);
        }}
      />
    );
  }

  it('commits each valid keystroke clamped to the minimum and shows the committed value on blur', () => {
    const commits: number[] = [];
    render(<Cell onCommit={(n) => commits.push(n)} />);
    const field = screen.getByLabelText('Quantity') as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: '-' } });
    fireEvent.change(field, { target: { value: '-3' } });
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.change(field, { target: { value: '8' } });
    expect(commits).toEqual([0, 8]);
    fireEvent.change(field, { target: { value: '8x' } });
    fireEvent.blur(field);
    expect(field.value).toBe('8');
  });

  it('restores the last value when left empty, or calls the clear action when there is one', () => {
    const onClear = vi.fn();
    const { unmount } = render(<Cell />);
    let field = screen.getByLabelText('Quantity') as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.blur(field);
    expect(field.value).toBe('5');
    unmount();

    render(<Cell onClear={onClear} />);
    field = screen.getByLabelText('Quantity') as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.blur(field);
    expect(onClear).toHaveBeenCalledTimes(1);
  });

  it('puts back the value it had on focus when Escape is pressed', () => {
    const commits: number[] = [];
    render(<Cell onCommit={(n) => commits.push(n)} />);
    const field = screen.getByLabelText('Quantity') as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: '42' } });
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(commits).toEqual([42, 5]);
    expect(field.value).toBe('5');
  });
});

describe('SearchableInput', () => {
  const options = ['Amoxicillin 500mg', { value: 'para', label: 'Paracetamol' }, 'Vitamin C'];

  it('filters by case-insensitive containment in the label or the value', () => {
    expect(filterOptions(options, 'AMOX').map((o) => o.value)).toEqual(['Amoxicillin 500mg']);
    expect(filterOptions(options, 'para').map((o) => o.label)).toEqual(['Paracetamol']);
    expect(filterOptions(options, 'cetam').map((o) => o.value)).toEqual(['para']);
    expect(filterOptions(options, '  ')).toHaveLength(3);
  });

  function Field({ onCommit }: { onCommit: (v: string) => void }) {
    const [value, setValue] = useState('');
    return <SearchableInput aria-label="Product" value={value} onChange={setValue} options={options} onCommit={onCommit} />;
  }

  it('moves the highlight with the arrow keys, Home and End, and takes it on Enter', () => {
    const onCommit = vi.fn();
    render(<Field onCommit={onCommit} />);
    const field = screen.getByRole('combobox');
    fireEvent.focus(field);
    expect(screen.getAllByRole('option')).toHaveLength(3);
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(screen.getByRole('option', { selected: true }).textContent).toBe('Paracetamol');
    fireEvent.keyDown(field, { key: 'End' });
    expect(screen.getByRole('option', { selected: true }).textContent).toBe('Vitamin C');
    fireEvent.keyDown(field, { key: 'Home' });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onCommit).toHaveBeenLastCalledWith('Amoxicillin 500mg');
    expect((field as HTMLInputElement).value).toBe('Amoxicillin 500mg');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('commits the typed text on Enter without a highlight, and closes on Escape, Tab and a click outside', () => {
    const onCommit = vi.fn();
    render(
      <>
        <Field onCommit={onCommit} />
        <button type="button">elsewhere</button>
      </>,
    );
    const field = screen.getByRole('combobox');
    fireEvent.change(field, { target: { value: 'vit' } });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Vitamin C']);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onCommit).toHaveBeenLastCalledWith('vit');

    for (const [typed, close] of [
      ['v', () => fireEvent.keyDown(field, { key: 'Escape' })],
      ['vi', () => fireEvent.keyDown(field, { key: 'Tab' })],
      ['vita', () => fireEvent.pointerDown(screen.getByText('elsewhere'))],
    ] as const) {
      fireEvent.change(field, { target: { value: typed } });
      expect(screen.queryByRole('listbox')).not.toBeNull();
      close();
      expect(screen.queryByRole('listbox')).toBeNull();
    }
  });

  it('opens above the field when less than 250 pixels remain below it', () => {
    render(<Field onCommit={() => undefined} />);
    const field = screen.getByRole('combobox');
    vi.spyOn(field, 'getBoundingClientRect').mockReturnValue({ bottom: window.innerHeight - 100 } as DOMRect);
    fireEvent.focus(field);
    expect(screen.getByRole('listbox').dataset.placement).toBe('above');
  });
});

describe('FilterPill', () => {
  it('reads "label: All" unfiltered and shows a clear button while filtered', () => {
    const onChange = vi.fn();
    const options = [
      { value: 'active', label: 'Active' },
      { value: 'archived', label: 'Archived' },
    ];
    const { rerender } = render(<FilterPill label="Status" value="all" options={options} onChange={onChange} />);
    expect(screen.getByRole('button', { name: /Status:/ }).textContent).toBe('Status:All');
    expect(screen.queryByRole('button', { name: 'Clear Status filter' })).toBeNull();

    rerender(<FilterPill label="Status" value="archived" options={options} onChange={onChange} />);
    expect(screen.getByRole('button', { name: /Status:/ }).textContent).toBe('Status:Archived');
    fireEvent.click(screen.getByRole('button', { name: 'Clear Status filter' }));
    expect(onChange).toHaveBeenCalledWith('all');
  });
});

describe('TablePagination', () => {
  it.each([
    [1, 25, 0, 1, 0, 0],
    [1, 25, 60, 3, 1, 25],
    [3, 25, 60, 3, 51, 60],
    [1, 500, 3, 1, 1, 3],
  ])('page %d of size %d over %d rows: %d pages, rows %d–%d', (page, size, total, pages, first, last) => {
    expect(pageCount(total, size)).toBe(pages);
    expect(pageBounds(page, size, total)).toEqual({ first, last });
  });

  it('disables previous and next at the ends and hides the row count when empty', () => {
    const noop = () => undefined;
    const { rerender } = render(<TablePagination page={1} pageSize={25} total={60} onPageChange={noop} onPageSizeChange={noop} />);
    expect(screen.getByText('Showing 1–25 of 60')).toBeTruthy();
    expect(screen.getByText('Page 1 of 3')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Previous page' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Next page' }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['10', '25', '50', '100', '500']);

    rerender(<TablePagination page={3} pageSize={25} total={60} onPageChange={noop} onPageSizeChange={noop} />);
    expect((screen.getByRole('button', { name: 'Next page' }) as HTMLButtonElement).disabled).toBe(true);

    rerender(<TablePagination page={1} pageSize={25} total={0} onPageChange={noop} onPageSizeChange={noop} />);
    expect(screen.queryByText(/Showing/)).toBeNull();
    expect(screen.getByText('Page 1 of 1')).toBeTruthy();
  });
});

describe('sorting', () => {
  const rows = [
    { name: 'beta', qty: 10, expiry: null as string | null },
    { name: 'Alpha', qty: 2, expiry: '2025-01-01' },
    { name: 'gamma', qty: 33, expiry: '2024-06-01' },
  ];

  it.each([
    ['name', 'asc', ['Alpha', 'beta', 'gamma']],
    ['name', 'desc', ['gamma', 'beta', 'Alpha']],
    ['qty', 'asc', ['Alpha', 'beta', 'gamma']],
    ['qty', 'desc', ['gamma', 'beta', 'Alpha']],
    ['expiry', 'asc', ['gamma', 'Alpha', 'beta']],
    ['expiry', 'desc', ['Alpha', 'gamma', 'beta']],
  ] as const)('by %s %s', (key, direction, expected) => {
    expect(sortRows(rows, (r) => r[key], direction).map((r) => r.name)).toEqual(expected);
  });
});

describe('small widgets', () => {
  it('MetricCard reacts to Enter and Space only when clickable', () => {
    const onClick = vi.fn();
    const { rerender } = render(<MetricCard title="Sales" value="₦1,500" onClick={onClick} />);
    const card = screen.getByRole('button');
    fireEvent.keyDown(card, { key: 'Enter' });
    fireEvent.keyDown(card, { key: ' ' });
    fireEvent.keyDown(card, { key: 'a' });
    expect(onClick).toHaveBeenCalledTimes(2);
    rerender(<MetricCard title="Sales" value="₦1,500" />);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it.each([
    [{ position: 0, viewport: 100, content: 100 }, { start: false, end: false }],
    [{ position: 0, viewport: 100, content: 104 }, { start: false, end: false }],
    [{ position: 0, viewport: 100, content: 105 }, { start: false, end: true }],
    [{ position: 5, viewport: 100, content: 300 }, { start: true, end: true }],
    [{ position: 196, viewport: 100, content: 300 }, { start: true, end: false }],
  ])('fades edges for %j', (metrics, edges) => {
    expect(fadeEdges(metrics)).toEqual(edges);
  });

  it('shows the scroll-to-top button only past the given number of viewports', () => {
    expect(scrolledPast(1600, 800, 2)).toBe(false);
    expect(scrolledPast(1601, 800, 2)).toBe(true);
    expect(scrolledPast(801, 800, 1)).toBe(true);
  });

  it('labels a date range', () => {
    expect(dateRangeLabel({})).toBe('Select date range');
    expect(dateRangeLabel({ from: '2025-03-03' })).toBe('3 Mar 2025');
    expect(dateRangeLabel({ from: '2025-03-03', to: '2025-03-09' })).toBe('3 Mar 2025 – 9 Mar 2025');
  });
});

describe('DatePickerInput', () => {
  it('reports a day only once all eight digits make a valid allowed date', () => {
    const reports: string[] = [];
    function Field({ disablePast }: { disablePast?: boolean }) {
      const [value, setValue] = useState('');
      return (
        <DatePickerInput
          aria-label="Expiry"
          value={value}
          disablePast={disablePast}
          onChange={(v) => {
            reports.push(v);
            setValue(v);
          }}
        />
      );
    }
    const { unmount } = render(<Field />);
    const field = screen.getByLabelText('Expiry') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '4' } });
    expect(field.value).toBe('');
    fireEvent.change(field, { target: { value: '150620' } });
    expect(field.value).toBe('15/06/20');
    fireEvent.change(field, { target: { value: '15/06/2031' } });
    fireEvent.change(field, { target: { value: '15/06/203' } });
    expect(reports).toEqual(['2031-06-15', '']);
    unmount();

    reports.length = 0;
    render(<Field disablePast />);
    fireEvent.change(screen.getByLabelText('Expiry'), { target: { value: '01/01/2001' } });
    expect(reports).toEqual([]);
    expect(isDayAllowed('2001-01-01', { disablePast: true }, '2025-06-15')).toBe(false);
    expect(isDayAllowed('2025-06-15', { disablePast: true, disableFuture: true }, '2025-06-15')).toBe(true);
    expect(isDayAllowed('2025-06-16', { disableFuture: true }, '2025-06-15')).toBe(false);
  });
});
