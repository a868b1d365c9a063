// The first page of the patch setup: one card per capability the show enables, in the table's
// order, each showing whether the capability is ready; a card leads to that capability's page.
import { CircleCheck, TriangleAlert } from 'lucide-react';
import { useId } from 'react';
import { mergeClassNames } from '../../lib/mergeClassNames';
import type { CapabilityId } from '../../show/projectDocument';
import { capabilityTable, type CapabilityDefinition } from '../../state/capabilityTable';
import { useSetupManager } from '../../state/SetupManagerProvider';
import { PageHeader } from './PageHeader';

export const NO_FRAMEWORKS_TEXT = 'No frameworks are enabled in this show file.';
export const NEEDS_ATTENTION_TEXT = 'Configuration requires attention. Click to resolve.';

function FrameworkCard({
  capability,
  isConfigured,
  onOpen,
}: {
  capability: CapabilityDefinition;
  isConfigured: boolean;
  onOpen: () => void;
}) {
  const Icon = capability.icon;
  const labelId = useId();
  const textId = useId();
  const StatusIcon = isConfigured ? CircleCheck : TriangleAlert;
  return (
    <button
      type="button"
      onClick={onOpen}
      aria-labelledby={labelId}
      aria-describedby={textId}
      data-status={isConfigured ? 'configured' : 'needs-attention'}
      className={mergeClassNames(
        'relative flex flex-col items-start gap-3 rounded-xl border p-5 text-left transition-colors',
        isConfigured
          ? 'border-purple-500/60 bg-purple-500/10 shadow-[0_0_24px] shadow-purple-500/20 hover:bg-purple-500/15'
          : 'border-zinc-700 bg-zinc-900/70 ring-1 ring-red-500/60 hover:bg-zinc-800/70',
      )}
    >
      <span
        className={mergeClassNames(
          'rounded-lg p-2.5',
          isConfigured ? 'bg-purple-500/20 text-purple-300' : 'bg-zinc-800 text-zinc-400',
        )}
      >
        <Icon aria-hidden className="size-5" />
      </span>
      <StatusIcon
        aria-hidden
        className={mergeClassNames('absolute top-4 right-4 size-5', isConfigured ? 'text-purple-400' : 'text-zinc-500')}
      />
      <span id={labelId} className="text-base font-semibold text-zinc-100">
        {capability.label}
      </span>
      <span id={textId} className={mergeClassNames('text-sm', isConfigured ? 'text-zinc-400' : 'text-red-400')}>
        {isConfigured ? capability.description : NEEDS_ATTENTION_TEXT}
      </span>
    </button>
  );
}

export function ShowFrameworksOverview({
  onNavigateToFramework,
}: {
  onNavigateToFramework: (capability: CapabilityId) => void;
}) {
  const { enabledCapabilities, devices, audioConfig, lightingConfig } = useSetupManager();
  const enabled = capabilityTable.filter((capability) => enabledCapabilities.includes(capability.id));
  const headingId = useId();

  return (
    <section aria-labelledby={headingId}>
      <PageHeader
        headingId={headingId}
        heading="Show Frameworks"
        subtitle="These frameworks are enabled in this show. Check their configuration status."
      />
      {enabled.length === 0 ? (
        <p className="rounded-xl border border-dashed border-zinc-700 bg-zinc-900/50 p-8 text-center text-sm text-zinc-400">
          {NO_FRAMEWORKS_TEXT}
        </p>
      ) : (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3">
          {enabled.map((capability) => (
            <FrameworkCard
              key={capability.id}
              capability={capability}
              isConfigured={capability.isConfigured({ devices, audioConfig, lightingConfig })}
              onOpen={() => onNavigateToFramework(capability.id)}
            />
          ))}
        </div>
      )}
    </section>
  );
}
