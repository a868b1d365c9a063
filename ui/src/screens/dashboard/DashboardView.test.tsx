import { act, fireEvent, render, screen } from '@testing-library/react';
import { useLayoutEffect } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { AppProviders } from '../../AppProviders';
import type { DashboardConfig, SceneList, Widget } from '../../show/projectDocument';
import { useDashboard, type DashboardValue } from '../../state/DashboardProvider';
import { useSceneManager, type SceneManagerValue } from '../../state/SceneManagerProvider';
import { installFakeBridge } from '../../test/fakeBridge';
import { installFakeFrameClock, type FakeFrameClock } from '../../test/fakeFrameClock';
import { DashboardView } from './DashboardView';

interface Show {
  config?: Partial<DashboardConfig>;
  widgets?: Widget[];
  lists?: SceneList[];
}

const stores: { dashboard?: DashboardValue; scenes?: SceneManagerValue } = {};

function StoreProbe() {
  const dashboard = useDashboard();
  const scenes = useSceneManager();
  useLayoutEffect(() => {
    stores.dashboard = dashboard;
    stores.scenes = scenes;
  });
  return null;
}

function tree(withView: boolean) {
  return (
    <AppProviders>
      <StoreProbe />
      {withView && <DashboardView />}
    </AppProviders>
  );
}

function dashboard(): DashboardValue {
  if (!stores.dashboard) throw new Error('not rendered');
  return stores.dashboard;
}

/** The show is in the stores before the dashboard first shows, as after an open. */
function renderDashboard(show: Show) {
  const view = render(tree(false));
  act(() => {
    if (show.config) dashboard().updateConfig(show.config);
    if (show.widgets) dashboard().setWidgets(show.widgets);
    if (show.lists) stores.scenes?.setLists(show.lists);
  });
  view.rerender(tree(true));
  return view;
}

function scene(id: string): SceneList['nodes'][number] {
  return { id, name: id, type: 'scene', cues: [] };
}

const lists: SceneList[] = [{ id: 'list', nodes: [scene('intro'), scene('outro')] }];

function widget(id: string, extra: Partial<Widget> = {}): Widget {
  return { id, type: 'button', x: 0, y: 0, width: 20, height: 20, ...extra };
}

function buttonNamed(name: string): HTMLElement {
  return screen.getByRole('button', { name });
}

function remotePress(buttonId: unknown) {
  act(() => {
    window.dispatchEvent(new CustomEvent('pelmoran:remote_button_click', { detail: { buttonId } }));
  });
}

let clock: FakeFrameClock;

beforeEach(() => {
  installFakeBridge().handle('get_available_hardware', () => []);
  clock = installFakeFrameClock();
});

describe('NewDashboardForm', () => {
  it('starts from the configuration, refuses a blank name and stores the name as typed', () => {
    renderDashboard({ config: { name: 'Main Hall', size: '4:3' } });
    expect(screen.getByRole('heading', { name: 'New Dashboard' })).toBeInTheDocument();
    expect(screen.getByText('Set up your canvas size and workspace name before placing buttons and triggers.')).toBeInTheDocument();
    expect(screen.getByText('Canvas Size (Aspect Ratio)')).toBeInTheDocument();
    const field = screen.getByLabelText('Dashboard Name');
    expect(field).toHaveValue('Main Hall');
    expect(field).toHaveFocus();
    expect(field).toHaveAttribute('placeholder', 'e.g. Front of House');
    expect(
      ['16:9 Widescreen', '4:3 Standard', '9:16 Portrait'].map((name) => buttonNamed(name).getAttribute('aria-pressed')),
    ).toEqual(['false', 'true', 'false']);

    // Later changes of the configuration do not reach a form already shown.
    act(() => dashboard().updateConfig({ name: 'Renamed elsewhere' }));
    expect(field).toHaveValue('Main Hall');

    for (const blank of ['', '   ']) {
      fireEvent.change(field, { target: { value: blank } });
      expect(buttonNamed('Create Workspace')).toBeDisabled();
      fireEvent.submit(field);
      expect(dashboard().config.isInitialized).toBe(false);
    }

    fireEvent.change(field, { target: { value: '  Front of House ' } });
    fireEvent.click(buttonNamed('9:16 Portrait'));
    expect(buttonNamed('9:16 Portrait')).toHaveAttribute('aria-pressed', 'true');
    fireEvent.submit(field);
    expect(dashboard().config).toEqual({ name: '  Front of House ', size: '9:16', isInitialized: true });
    expect(screen.queryByLabelText('Dashboard Name')).not.toBeInTheDocument();
    expect(screen.getByText('Front of House')).toBeInTheDocument();
  });
});

describe('DashboardCanvas', () => {
  const initialized = { name: 'FOH', size: '16:9', isInitialized: true };

  it('places buttons in percent, 10 by 10 when no size is given, with their labels', () => {
    renderDashboard({
      config: initialized,
      widgets: [
        widget('a', { x: 90, y: 5, width: 20, height: 30, label: 'Go', linkedNodeId: 'intro' }),
        widget('b', { x: 12.5, y: 40, width: undefined, height: undefined, label: '' }),
      ],
    });
    const boxOf = (name: string) => buttonNamed(name).parentElement as HTMLElement;
    expect(boxOf('Go').style).toMatchObject({ left: '90%', top: '5%', width: '20%', height: '30%' });
    expect(boxOf('Button').style).toMatchObject({ left: '12.5%', top: '40%', width: '10%', height: '10%' });
    // The play symbol marks a button that starts a scene.
    expect(buttonNamed('Go').querySelector('svg')).not.toBeNull();
    expect(buttonNamed('Button').querySelector('svg')).toBeNull();
  });

  it('lights every button of a playing scene until its run ends, each press starting a further run', () => {
    renderDashboard({
      config: initialized,
      lists,
      widgets: [
        widget('a', { label: 'Intro', linkedNodeId: 'intro' }),
        widget('b', { label: 'Intro again', linkedNodeId: 'intro' }),
        widget('c', { label: 'Outro', linkedNodeId: 'outro' }),
        widget('d', { label: 'Nothing', linkedNodeId: null }),
      ],
    });
    const lit = () => screen.getAllByRole('button').filter((button) => button.dataset.active === 'true').map((b) => b.textContent);
    expect(lit()).toEqual([]);

    fireEvent.click(buttonNamed('Intro again'));
    fireEvent.click(buttonNamed('Nothing'));
    expect(lit()).toEqual(['Intro', 'Intro again']);
    act(() => clock.play(600));
    fireEvent.click(buttonNamed('Intro'));
    act(() => clock.play(600));
    // The first run has ended; the second, started 0.6 s later, still plays.
    expect(lit()).toEqual(['Intro', 'Intro again']);
    act(() => clock.play(600));
    expect(lit()).toEqual([]);
  });

  it('takes remote presses of linked buttons while shown and ignores the others', () => {
    const view = renderDashboard({
      config: initialized,
      lists,
      widgets: [widget('a', { label: 'Intro', linkedNodeId: 'intro' }), widget('b', { label: 'Idle' })],
    });
    for (const unknown of ['b', 'nobody', undefined]) remotePress(unknown);
    expect(clock.pendingFrames).toBe(0);

    // The listener sees buttons added after the canvas was shown.
    act(() => dashboard().setWidgets((current) => [...current, widget('late', { label: 'Outro', linkedNodeId: 'outro' })]));
    remotePress('late');
    expect(buttonNamed('Outro')).toHaveAttribute('data-active', 'true');
    expect(buttonNamed('Intro')).toHaveAttribute('data-active', 'false');

    act(() => dashboard().updateConfig({ isInitialized: false }));
    act(() => clock.play(1100));
    remotePress('a');
    expect(clock.pendingFrames).toBe(0);
    view.unmount();
  });
});
