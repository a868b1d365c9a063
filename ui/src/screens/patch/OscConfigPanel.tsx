// The OSC page of the patch setup: protocol, host and ports of the show's OSC target. Every
// keystroke is stored at once, each in its own field of the OSC configuration.
import { Radio } from 'lucide-react';
import { useId, type ReactNode } from 'react';
import { mergeClassNames } from '../../lib/mergeClassNames';
import type { OscConfig } from '../../show/projectDocument';
import { useSetupManager } from '../../state/SetupManagerProvider';
import { ConfigCard } from './ConfigCard';
import { PageHeader } from './PageHeader';
import { readWholeNumber } from './readWholeNumber';

const PROTOCOLS = ['UDP', 'TCP'] as const;

const fieldClasses =
  'w-full rounded-lg border border-zinc-700 bg-zinc-900/80 px-3 py-2 font-mono text-sm text-zinc-100 placeholder:text-zinc-600 focus:border-orange-500/70 focus:outline-none';

function FieldRow({ label, htmlFor, children }: { label: string; htmlFor?: string; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[120px_1fr] items-center gap-4">
      {htmlFor ? (
        <label htmlFor={htmlFor} className="text-right text-sm text-zinc-400">
          {label}
        </label>
      ) : (
        <span className="text-right text-sm text-zinc-400">{label}</span>
      )}
      <div className="flex items-center gap-3">{children}</div>
    </div>
  );
}

export function OscConfigPanel() {
  const { oscConfig, setOscConfig } = useSetupManager();
  const id = useId();
  const setField = <K extends keyof OscConfig>(field: K, value: OscConfig[K]) =>
    setOscConfig((current) => ({ ...current, [field]: value }));

  return (
    <section>
      <PageHeader
        heading="OSC Network Configuration"
        subtitle="Define how Pelmoran Design broadcasts and receives Open Sound Control messages over the local network."
      />
      <ConfigCard title="Connection Matrix" icon={Radio} iconClassName="text-orange-400">
        <div className="flex max-w-xl flex-col gap-4">
          <FieldRow label="Protocol">
            <div role="group" aria-label="Protocol" className="flex rounded-lg border border-zinc-700 bg-zinc-950 p-1">
              {PROTOCOLS.map((protocol) => {
                const isActive = oscConfig.connectionType === protocol;
                return (
                  <button
                    key={protocol}
                    type="button"
                    aria-pressed={isActive}
                    onClick={() => setField('connectionType', protocol)}
                    className={mergeClassNames(
                      'rounded-md px-4 py-1 font-mono text-sm text-zinc-400 transition-colors hover:text-zinc-100',
                      isActive && 'bg-orange-500/20 text-orange-300 hover:text-orange-200',
                    )}
                  >
                    {protocol}
                  </button>
                );
              })}
            </div>
          </FieldRow>
          <FieldRow label="Host" htmlFor={`${id}-host`}>
            <input
              id={`${id}-host`}
              type="text"
              value={oscConfig.host}
              placeholder="e.g. 192.168.1.100"
              onChange={(event) => setField('host', event.target.value)}
              className={fieldClasses}
            />
          </FieldRow>
          <FieldRow label="Send Port" htmlFor={`${id}-send`}>
            <input
              id={`${id}-send`}
              type="number"
              value={String(oscConfig.sendPort)}
              onChange={(event) => setField('sendPort', readWholeNumber(event.target.value))}
              className={fieldClasses}
            />
          </FieldRow>
          <FieldRow label="Receive Port" htmlFor={`${id}-receive`}>
            <input
              id={`${id}-receive`}
              type="number"
              value={String(oscConfig.receivePort)}
              onChange={(event) => setField('receivePort', readWholeNumber(event.target.value))}
              className={fieldClasses}
            />
            <span className="shrink-0 text-xs text-zinc-500">Listening for inbound OSC</span>
          </FieldRow>
        </div>
      </ConfigCard>
    </section>
  );
}
