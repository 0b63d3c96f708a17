/*
 * Builds a tree view of steps from an action list and runs them in tree order. Actions are grouped
 * by category: the Primary actions become the top-level nodes, and an action named like another
 * category gets that category's actions as its children. Each node owns a TStepNodeData in
 * nodeData_, and each action's tag points back to its node, which links the two for NodeOfAction
 * and NodeData. RunIdle starts the current category's waiting step, and RunStep runs its work. On
 * success, Succeeded and Advance move the current step on through the tree, calling OnFinished
 * past the last node or at the stop action.
 */
#include "sync/TTreeActionHandler.h"

#include "core/Diagnostics.h"
#include "platform/gui/TTreeView.h"
#include "sync/TAction.h"
#include "sync/TActionList.h"

#include <algorithm>
#include <exception>

namespace {

const char* const kPrimary = "Primary";

// The group node above `node`; nullptr for a top-level node (the tree view keeps
// an invisible root above those).
TTreeNode* GroupOf(const TTreeNode* node) {
    TTreeNode* parent = node->Parent();
    return parent != nullptr && parent->Parent() != nullptr ? parent : nullptr;
}

} // namespace

TTreeActionHandler::~TTreeActionHandler() = default;

// Keeps the action list's order, which is the order the steps take in the tree. The result is
// empty before BuildTree sets actions_.
std::vector<TAction*> TTreeActionHandler::ActionsOf(const std::string& category) const {
    std::vector<TAction*> found;
    if (actions_ != nullptr) {
        for (TAction* action : actions_->All()) {
            if (action->Category() == category) {
                found.push_back(action);
            }
        }
    }
    return found;
}

// The Primary actions go in first and every action ends hidden and disabled. A category's actions
// are added only under a group node that is still childless, so each group is filled once.
void TTreeActionHandler::BuildTree(TTreeView* treeView, TActionList* actions) {
    treeView_ = treeView;
    actions_ = actions;
    AddActions(nullptr, kPrimary);
    DisableCategory(kPrimary);
    // A copy: AddActions may name more nodes in the list while we walk it.
    const auto categories = categories_;
    for (const auto& [category, node] : categories) {
        if (category == kPrimary) {
            continue;
        }
        if (node != nullptr && !node->HasChildren()) {
            AddActions(node, category);
        }
        DisableCategory(category);
    }
    // Every top-level node starts collapsed. Advance expands a group when the run reaches it.
    for (TTreeNode* node = treeView_->Items().GetFirstNode(); node != nullptr;
         node = node->GetNextSibling()) {
        CollapseAll(node);
    }
}

void TTreeActionHandler::AddActions(TTreeNode* parent, const std::string& category) {
    // Only the top-level call registers categories, each once and in the order first seen, with no
    // node yet. Index 0 is then the first action's category, which the loop below never matches to
    // a node.
    if (parent == nullptr) {
        for (TAction* action : actions_->All()) {
            const bool known =
                std::any_of(categories_.begin(), categories_.end(),
                            [&](const auto& entry) { return entry.first == action->Category(); });
            if (!known) {
                categories_.emplace_back(action->Category(), nullptr);
            }
        }
    }
    for (TAction* action : ActionsOf(category)) {
        if (parent != nullptr) {
            // Each child overwrites this, so the group's FinalAction ends as its last child in
            // list order.
            NodeData(parent)->FinalAction = action;
        }
        TTreeNode* node = treeView_->Items().AddChild(parent, action->Caption());
        auto data = std::make_unique<TStepNodeData>();
        data->Action = action;
        node->SetData(data.get());
        nodeData_[node] = std::move(data);
        node->SetStateIndex(kPending);
        // The tag is the way back from the action to its node.
        action->SetTag(node);
        // An action named like a category becomes that category's group node. When two actions
        // share that name, the later one wins.
        for (size_t i = 1; i < categories_.size(); ++i) {
            if (categories_[i].first == action->Name()) {
                categories_[i].second = node;
            }
        }
    }
}

void TTreeActionHandler::DisableCategory(const std::string& category) {
    for (TAction* action : ActionsOf(category)) {
        action->SetVisible(false);
        action->SetEnabled(false);
    }
}

// Checked is cleared too, so RunStep will run each step again.
void TTreeActionHandler::ResetActions() {
    for (TAction* action : actions_->All()) {
        action->SetVisible(false);
        action->SetEnabled(false);
        action->SetChecked(false);
    }
}

// The category follows only when the action has a node. An action without one becomes current, but
// StepToStart keeps looking in the old category.
void TTreeActionHandler::SetCurrent(TAction* action) {
    currentAction_ = action;
    if (TTreeNode* node = NodeOfAction(action)) {
        node->MakeVisible();
        node->SetSelected(true);
        currentCategory_ = action->Category();
    }
}

// Visible marks a step that has already started and Enabled a step allowed to start. The first
// action of the current category that is enabled but hidden is therefore the one waiting. Returns
// nullptr when nothing waits or before BuildTree.
TAction* TTreeActionHandler::StepToStart() const {
    if (actions_ == nullptr)
        return nullptr;
    for (TAction* action : actions_->All()) {
        if (action->Category() == currentCategory_ && action->Enabled() && !action->Visible()) {
            return action;
        }
    }
    return nullptr;
}

bool TTreeActionHandler::RunIdle() {
    TAction* action = StepToStart();
    if (action == nullptr) {
        return false;
    }
    // Once visible, the step no longer counts as waiting, so StepToStart will not hand it out
    // again.
    action->SetVisible(true);
    action->Execute();
    return true;
}

void TTreeActionHandler::RunStep(TAction* action, const TFailureHandler& onFailure,
                                 const TWorkFunction& work) {
    // A step already checked is skipped until ResetActions, ResetChildren or Advance clears
    // Checked.
    if (action->Checked()) {
        return;
    }
    // restarts_ changes only in Restart, so a different value after work() means the work
    // restarted the run.
    const unsigned restartsBefore = restarts_;
    if (!work()) {
        TTreeNode* node = NodeOfAction(action);
        // The failed picture is set on the step and on each group above it, up to the top level.
        for (TTreeNode* n = node; n != nullptr; n = GroupOf(n)) {
            n->SetStateIndex(kFailed);
        }
        // When finalisation is on and the step sits in a group, the group's last step runs before
        // the failure handler, so the group is closed even though a step in it failed.
        if (runFinalization_ && node != nullptr && GroupOf(node) != nullptr) {
            try {
                RunFinalizationOf(action, node);
            } catch (...) {
                // The finalisation's exception goes on to the owner, but this
                // step failed first and is handled as failed all the same.
                if (onFailure) {
                    onFailure(action);
                }
                throw;
            }
        }
        if (onFailure) {
            onFailure(action);
        }
        return;
    }
    if (restarts_ != restartsBefore) {
        // The work placed the run at its new start itself; advancing from this
        // step's old place would make (and enable) the step after it current.
        action->SetChecked(true);
        MarkDone(action);
        return;
    }
    Succeeded(action);
}

// While sequencing, the step is marked done and the next step becomes current and enabled, so
// RunIdle starts it. If the step made current is the stop action, sequencing ends and Finish is
// called instead of enabling it. Outside sequencing the step is only marked done.
void TTreeActionHandler::Succeeded(TAction* action) {
    if (sequencing_) {
        Advance(action, kDone);
    }
    if (stopAction_ != nullptr && stopAction_ == currentAction_) {
        sequencing_ = false;
        Finish();
        action->SetChecked(true);
    } else if (sequencing_) {
        action->SetChecked(true);
        if (currentAction_ != nullptr) {
            currentAction_->SetEnabled(true);
        }
    } else {
        action->SetChecked(true);
        MarkDone(action);
    }
}

void TTreeActionHandler::RunFinalizationOf(TAction* failed, TTreeNode* node) {
    TStepNodeData* groupData = NodeData(GroupOf(node));
    TAction* final = groupData != nullptr ? groupData->FinalAction : nullptr;
    // Nothing runs when the group has no final step, when that step is already checked, or when
    // the failed step is the final step itself.
    if (final == nullptr || final->Checked() || final == failed) {
        return;
    }
    // Made visible as RunIdle does, so StepToStart will not start it a second time.
    final->SetVisible(true);
    try {
        final->Execute();
    } catch (const std::exception& e) {
        DebugMessage("Execution failed of finalization action: " + final->Name() +
                     " with error: " + e.what());
        throw;
    }
    // Only a finalisation that succeeded shows as done; one that failed keeps
    // its failed picture and the run waits.
    if (final->Checked()) {
        if (TTreeNode* finalNode = NodeOfAction(final)) {
            finalNode->SetStateIndex(kDone);
        }
    }
}

// For a group, its children are reset to pending and its first child becomes current. For a leaf,
// its state is set and its next sibling follows. When a level is used up, the loop climbs to the
// group and marks it done unless it is marked failed. For group G with children a, b, Advance(b,
// kDone) finds no sibling, marks G done and takes G's next sibling. Past the last top-level node
// it calls Finish and returns nullptr.
TTreeNode* TTreeActionHandler::Advance(TAction* action, int stateIndex) {
    TTreeNode* next = nullptr;
    if (action != nullptr) {
        TTreeNode* node = NodeOfAction(action);
        // Only kDone counts as done, so a step advanced past with any other state can run again.
        action->SetChecked(stateIndex == kDone);
        if (node == nullptr) {
            return nullptr;
        }
        if (node->HasChildren()) {
            node->Expand();
            ResetChildren(node);
            node->SetStateIndex(kPending);
            next = node->GetFirstChild();
        } else {
            node->SetStateIndex(stateIndex);
            next = node->GetNextSibling();
        }
        while (next == nullptr) {
            TTreeNode* parent = GroupOf(node);
            if (parent == nullptr) {
                Finish();
                return nullptr;
            }
            TAction* parentAction = NodeData(parent)->Action;
            currentAction_ = parentAction;
            currentCategory_ = parentAction->Category();
            CollapseAll(parent);
            // A group whose child failed keeps its failed picture, since RunStep marks every group
            // above a failed step.
            if (parent->StateIndex() != kFailed) {
                parent->SetStateIndex(kDone);
            }
            next = parent->GetNextSibling();
            node = parent;
        }
    } else if (currentAction_ == nullptr) {
        // A fresh start after Restart cleared currentAction_: the first top-level node becomes
        // current and every node before the stop action shows pending again. With a current step
        // and no action given, nothing moves.
        next = treeView_->Items().GetFirstNode();
        ResetStatesBeforeStop();
    }
    if (next != nullptr) {
        MakeCurrent(next);
    }
    return next;
}

void TTreeActionHandler::Restart() {
    // The counter lets RunStep see that its work restarted the run.
    ++restarts_;
    currentAction_ = nullptr;
    Advance(nullptr, kPending);
}

// Skips the rest of the current step's group (or the step itself when it has no group) by making
// the next sibling current. With no current step, the last top-level node becomes current. With no
// sibling, nothing changes. No action is enabled here.
void TTreeActionHandler::SkipToNextStep() {
    if (currentAction_ == nullptr) {
        TTreeNode* last = treeView_->Items().GetFirstNode();
        while (last != nullptr && last->GetNextSibling() != nullptr) {
            last = last->GetNextSibling();
        }
        if (last != nullptr) {
            MakeCurrent(last);
        }
        return;
    }
    TTreeNode* node = NodeOfAction(currentAction_);
    if (node == nullptr) {
        return;
    }
    TTreeNode* top = GroupOf(node) != nullptr ? GroupOf(node) : node;
    if (TTreeNode* next = top->GetNextSibling()) {
        MakeCurrent(next);
    }
}

void TTreeActionHandler::ResetChildren(TTreeNode* node) {
    for (int i = 0; i < node->Count(); ++i) {
        TTreeNode* child = node->Item(i);
        child->SetStateIndex(kPending);
        if (TStepNodeData* data = NodeData(child)) {
            data->Action->SetVisible(false);
            data->Action->SetChecked(false);
            data->Action->SetEnabled(false);
        }
    }
}

void TTreeActionHandler::ResetStates() {
    for (TTreeNode* node = treeView_->Items().GetFirstNode(); node != nullptr;
         node = node->GetNextSibling()) {
        SetAllStates(node, kPending);
    }
}

// Nodes from the stop action's node onward keep their pictures. With no stop action the node is
// nullptr, so every top-level node is reset.
void TTreeActionHandler::ResetStatesBeforeStop() {
    const TTreeNode* stop = NodeOfAction(stopAction_);
    for (TTreeNode* node = treeView_->Items().GetFirstNode(); node != nullptr && node != stop;
         node = node->GetNextSibling()) {
        SetAllStates(node, kPending);
    }
}

void TTreeActionHandler::MarkDone(TAction* action) {
    if (TTreeNode* node = NodeOfAction(action)) {
        node->SetStateIndex(kDone);
    }
}

void TTreeActionHandler::MarkFailed(TAction* action) {
    failedAction_ = action;
    if (TTreeNode* node = NodeOfAction(action)) {
        node->SetStateIndex(kFailed);
    }
}

// A negative state index, or no current step, gives 0.
int TTreeActionHandler::CurrentState() const {
    const TTreeNode* node = NodeOfAction(currentAction_);
    return node != nullptr ? std::max(node->StateIndex(), 0) : 0;
}

// Lists the group itself first when it is unchecked, then its direct unchecked children;
// grandchildren are not looked at. A step without children gives at most itself.
std::vector<TAction*> TTreeActionHandler::UnfinishedSteps(const TAction* group) const {
    std::vector<TAction*> unfinished;
    TTreeNode* node = NodeOfAction(group);
    if (node == nullptr) {
        return unfinished;
    }
    if (!group->Checked()) {
        unfinished.push_back(NodeData(node)->Action);
    }
    for (int i = 0; i < node->Count(); ++i) {
        TStepNodeData* data = NodeData(node->Item(i));
        if (data != nullptr && !data->Action->Checked()) {
            unfinished.push_back(data->Action);
        }
    }
    return unfinished;
}

// Collects the unfinished steps of each top-level node in tree order, up to but not including the
// stop action's node. With no stop node it covers all of them.
std::vector<TAction*> TTreeActionHandler::UnfinishedStepsBefore(const TAction* stop) const {
    std::vector<TAction*> unfinished;
    const TTreeNode* stopNode = NodeOfAction(stop);
    for (TTreeNode* node = treeView_ != nullptr ? treeView_->Items().GetFirstNode() : nullptr;
         node != nullptr && node != stopNode; node = node->GetNextSibling()) {
        TStepNodeData* data = NodeData(node);
        if (data == nullptr) {
            continue;
        }
        const std::vector<TAction*> group = UnfinishedSteps(data->Action);
        unfinished.insert(unfinished.end(), group.begin(), group.end());
    }
    return unfinished;
}

TTreeNode* TTreeActionHandler::NodeOfAction(const TAction* action) const {
    return action != nullptr ? action->Tag() : nullptr;
}

TStepNodeData* TTreeActionHandler::NodeData(const TTreeNode* node) const {
    auto it = nodeData_.find(node);
    return it != nodeData_.end() ? it->second.get() : nullptr;
}

void TTreeActionHandler::FreeNodeData(TTreeNode* node) {
    if (TStepNodeData* data = NodeData(node)) {
        // The tag is cleared only while it still names this node, since it may point elsewhere.
        if (data->Action != nullptr && data->Action->Tag() == node) {
            data->Action->SetTag(nullptr);
        }
        node->SetData(nullptr);
        nodeData_.erase(node);
    }
}

// Expects a node built by AddActions, since its NodeData must exist. The action is made current
// but not enabled.
void TTreeActionHandler::MakeCurrent(TTreeNode* node) {
    TAction* action = NodeData(node)->Action;
    currentAction_ = action;
    node->SetSelected(true);
    node->MakeVisible();
    currentCategory_ = action->Category();
}

void TTreeActionHandler::Finish() {
    if (OnFinished) {
        OnFinished(this);
    }
}

void TTreeActionHandler::CollapseAll(TTreeNode* node) {
    // Children are collapsed before the node itself.
    for (int i = 0; i < node->Count(); ++i) {
        CollapseAll(node->Item(i));
    }
    node->Collapse();
}

void TTreeActionHandler::SetAllStates(TTreeNode* node, int stateIndex) {
    node->SetStateIndex(stateIndex);
    for (int i = 0; i < node->Count(); ++i) {
        SetAllStates(node->Item(i), stateIndex);
    }
}
