import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { SceneManagerProvider, useSceneManager } from './SceneManagerProvider';

describe('SceneManagerProvider', () => {
  it('starts empty and replaces the lists from a value or from the current lists', () => {
    const { result } = renderHook(useSceneManager, { wrapper: SceneManagerProvider });
    expect(result.current.lists).toEqual([]);
    act(() => {
      result.current.setLists([{ id: 'a', nodes: [] }]);
      result.current.setLists((current) => [...current, { id: 'b', nodes: [] }]);
    });
    expect(result.current.lists.map((list) => list.id)).toEqual(['a', 'b']);
  });

  it('fails with its exact text outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(useSceneManager)).toThrow(
      new Error('useSceneManager must be used within a SceneManagerProvider'),
    );
  });
});
