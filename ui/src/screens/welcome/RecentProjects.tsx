// The welcome screen's panel of recently used play shows; choosing one opens it.
import { Clock, FileText } from 'lucide-react';
import { recentPlayShows } from './recentEntries';

interface RecentProjectsProps {
  recentFiles: readonly string[];
  onChoose: (path: string) => void;
}

export function RecentProjects({ recentFiles, onChoose }: RecentProjectsProps) {
  const entries = recentPlayShows(recentFiles);
  return (
    <section aria-labelledby="recent-projects-title" className="flex min-h-0 flex-col rounded-2xl border border-zinc-800 bg-zinc-900/60 p-6 short:p-4">
      <h2 id="recent-projects-title" className="mb-4 short:mb-2 flex shrink-0 items-center gap-2 text-sm font-semibold tracking-wider text-zinc-300 uppercase">
        <Clock className="h-4 w-4 text-zinc-500" aria-hidden />
        Recent Projects
      </h2>
      {entries.length === 0 ? (
        <p className="rounded-xl border border-dashed border-zinc-700 p-6 text-center text-sm text-zinc-500">
          No recent projects found.
        </p>
      ) : (
        <ul className="min-h-0 space-y-2 overflow-y-auto short:space-y-1">
          {entries.map((entry) => (
            <li key={entry.path}>
              <button
                type="button"
                onClick={() => onChoose(entry.path)}
                title={entry.path}
                className="flex w-full items-center gap-3 rounded-xl border border-transparent px-3 py-2 text-left short:py-1 transition-colors hover:border-zinc-700 hover:bg-zinc-800/60"
              >
                <FileText className="h-5 w-5 shrink-0 text-cyan-400" aria-hidden />
                <span className="min-w-0">
                  <span className="block truncate text-sm font-medium text-white">{entry.fileName}</span>
                  <span className="block min-h-4 truncate font-mono text-xs text-zinc-500">{entry.folderLine}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
