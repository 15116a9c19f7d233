#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeKinds.h"

// The flow kinds' instances are not built yet: their nodes make none.
Ptr<DlgNodeInstance> DlgNodeExit::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
Ptr<DlgNodeInstance> DlgNodeIdle::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
Ptr<DlgNodeInstance> DlgNodeJump::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
Ptr<DlgNodeInstance> DlgNodeLogic::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
Ptr<DlgNodeInstance> DlgNodeMarker::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
Ptr<DlgNodeInstance> DlgNodeNotes::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
Ptr<DlgNodeInstance> DlgNodeScript::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
Ptr<DlgNodeInstance> DlgNodeStart::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
Ptr<DlgNodeInstance> DlgNodeStoryBoard::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
Ptr<DlgNodeInstance> DlgNodeWait::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) { return {}; }
