import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { DashboardProvider, useDashboard } from './DashboardProvider';

describe('DashboardProvider', () => {
  it('starts with the fresh dashboard in play mode', () => {
    const { result } = renderHook(useDashboard, { wrapper: DashboardProvider });
    expect(result.current.config).toEqual({ name: 'dashboard-1', size: '16:9', isInitialized: false });
    expect(result.current.widgets).toEqual([]);
    expect(result.current.mode).toBe('play');
  });

  it('keeps both of two config updates made before a redraw', () => {
    const { result } = renderHook(useDashboard, { wrapper: DashboardProvider });
    act(() => {
      result.current.updateConfig({ name: 'Main Stage' });
      result.current.updateConfig({ isInitialized: true });
    });
    expect(result.current.config).toEqual({ name: 'Main Stage', size: '16:9', isInitialized: true });
  });

  it('replaces the widgets from a value or from the current list', () => {
    const { result } = renderHook(useDashboard, { wrapper: DashboardProvider });
    act(() => {
      result.current.setWidgets([{ id: 'a', type: 'button', x: 0, y: 0 }]);
      result.current.setWidgets((current) => [...current, { id: 'b', type: 'button', x: 50, y: 50 }]);
    });
    expect(result.current.widgets.map((widget) => widget.id)).toEqual(['a', 'b']);
  });

  it('fails with its exact text outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(useDashboard)).toThrow(new Error('useDashboard must be used within a DashboardProvider'));
  });
});
