#pragma once
// A splitter pane of a remembered size. QSplitter::setSizes on a splitter that is not laid out
// yet only keeps the proportions of the numbers: the pane then comes up at another size, is
// saved so on closing, and drifts a little further at every opening. keepPaneSize holds the
// pane at exactly `size` whenever the splitter is laid out or resized (within what the other
// panes' minimum sizes leave: no pane collapses), until the user drags a handle: then the
// dragged size is held.
class QSplitter;

namespace wage {

void keepPaneSize(QSplitter *splitter, int pane, int size);
// The size the pane is held at: the remembered or the dragged size, also while a window too
// small for it shows the pane smaller (a smaller screen does not overwrite what was chosen).
int paneSize(QSplitter *splitter, int pane);

} // namespace wage
