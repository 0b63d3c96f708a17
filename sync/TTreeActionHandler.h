#pragma once

#include "platform/rtl/TObject.h"
#include "sync/TStepNodeData.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TAction;
class TActionList;
class TTreeNode;
class TTreeView;

// Runs the actions of an action list as a two-level tree of steps, one step at
// a time.
//
// The category "Primary" marks a top-level step; any other category names the
// top-level action whose group the action joins, and the last action of a group
// is its finalisation step. A step's action flags are its state: Enabled (may
// start), Visible (started), Checked (succeeded; for a group: entered). Nodes
// show state pictures 1 pending, 2 done, 3 failed.
//
// With Sequencing set, a successful step makes the next one current and enables
// it; RunIdle starts it. A failed step inside a group skips the rest of the group
// but for its finalisation step (with RunFinalization); a failed top-level step
// leaves nothing enabled, and the run waits until the owner moves it on
// (SkipToNextStep). The run finishes (OnFinished) when the current step becomes
// StopAction, or when it runs past the last top-level step.
class TTreeActionHandler : public TObject {
public:
    static constexpr int kPending = 1;
    static constexpr int kDone = 2;
    static constexpr int kFailed = 3;

    using TWorkFunction = std::function<bool()>;
    using TFailureHandler = std::function<void(TAction* action)>;

    TTreeActionHandler() = default;
    ~TTreeActionHandler() override;

    // Fills the tree view with one node per action; every action ends invisible
    // and disabled.
    void BuildTree(TTreeView* treeView, TActionList* actions);
    // One node per action of `category` under `parent` (top level when none).
    void AddActions(TTreeNode* parent, const std::string& category);
    void DisableCategory(const std::string& category);
    // Every action invisible, disabled and unchecked.
    void ResetActions();
    void SetCurrent(TAction* action);
    // Starts the first action of the current category that is enabled and not yet
    // started; true when one was started.
    bool RunIdle();
    // Whether RunIdle would start a step; false while the run waits.
    bool HasStepToStart() const { return StepToStart() != nullptr; }
    // The body of every step's OnExecute handler. A failed step's group
    // finalisation runs before `onFailure`; when the finalisation raises,
    // `onFailure` still runs before the exception goes on.
    void RunStep(TAction* action, const TFailureHandler& onFailure, const TWorkFunction& work);
    // Marks the step of `action` with `stateIndex` and moves the current step on;
    // returns the node that became current, or nullptr.
    TTreeNode* Advance(TAction* action, int stateIndex);
    // The first top-level step becomes current and every node pending, but for
    // the StopAction and the top-level steps after it: the pass that starts
    // does not run them, so they keep showing how they ended.
    void Restart();
    // The top-level step after the current one becomes current (nothing moves on
    // the last one); with no current step, the last top-level step.
    void SkipToNextStep();
    void ResetChildren(TTreeNode* node);
    void ResetStates();
    void MarkFailed(TAction* action);
    // The step's node shows the done picture.
    void MarkDone(TAction* action);
    // The current step's state picture; 0 when there is none.
    int CurrentState() const;
    // The steps of the group of `group` (its own step first, then its
    // children) that have not succeeded since the actions were last reset or
    // the group entered: they failed, raised or never ran.
    std::vector<TAction*> UnfinishedSteps(const TAction* group) const;
    // The same for every top-level step before `stop` (and its group), in the
    // tree's order: the steps of a pass that ends at `stop` that did not
    // succeed in it.
    std::vector<TAction*> UnfinishedStepsBefore(const TAction* stop) const;

    TTreeNode* NodeOfAction(const TAction* action) const;
    TStepNodeData* NodeData(const TTreeNode* node) const;
    // For the tree view's deletion event: forgets what the node stood for.
    void FreeNodeData(TTreeNode* node);

    const std::string& CurrentCategory() const { return currentCategory_; }
    TAction* CurrentAction() const { return currentAction_; }
    TAction* FailedAction() const { return failedAction_; }
    bool Sequencing() const { return sequencing_; }
    void SetSequencing(bool value) { sequencing_ = value; }
    TAction* StopAction() const { return stopAction_; }
    void SetStopAction(TAction* action) { stopAction_ = action; }
    bool RunFinalization() const { return runFinalization_; }
    void SetRunFinalization(bool value) { runFinalization_ = value; }
    // The categories in order of first appearance, with the top-level node each
    // names (nullptr when none).
    const std::vector<std::pair<std::string, TTreeNode*>>& Categories() const {
        return categories_;
    }
    TTreeView* TreeView() const { return treeView_; }

    TNotifyEvent OnFinished;

private:
    TAction* StepToStart() const;
    void MakeCurrent(TTreeNode* node);
    void Finish();
    void RunFinalizationOf(TAction* failed, TTreeNode* node);
    void Succeeded(TAction* action);
    static void CollapseAll(TTreeNode* node);
    static void SetAllStates(TTreeNode* node, int stateIndex);
    void ResetStatesBeforeStop();
    std::vector<TAction*> ActionsOf(const std::string& category) const;

    std::string currentCategory_;
    std::vector<std::pair<std::string, TTreeNode*>> categories_;
    TAction* currentAction_ = nullptr;
    bool sequencing_ = false;
    TAction* stopAction_ = nullptr;
    TTreeView* treeView_ = nullptr;
    TActionList* actions_ = nullptr;
    TAction* failedAction_ = nullptr;
    bool runFinalization_ = false;
    // Counts Restart calls, so a step can tell that its work restarted the run.
    unsigned restarts_ = 0;
    std::map<const TTreeNode*, std::unique_ptr<TStepNodeData>> nodeData_;
};
