#include "core/TSkyrowGlobals.h"
#include "platform/gui/TForm.h"
#include "platform/gui/TTreeView.h"
#include "platform/rtl/Exception.h"
#include "sync/TAction.h"
#include "sync/TActionList.h"
#include "sync/TTreeActionHandler.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Top level S1, G (a group of G1, G2 and its finalisation GFinal), S2, Last; X
// names a group that has no top-level step and Y belongs to no group.
class TreeActionHandlerTest : public ::testing::Test {
protected:
    TreeActionHandlerTest() {
        form_.SetBounds(0, 0, 320, 240);
        tree_ = TComponent::CreateOwned<TTreeView>(&form_);
        tree_->SetParent(&form_);
        tree_->OnDeletion = [this](TObject*, TTreeNode* node) { runner_.FreeNodeData(node); };
        list_ = TComponent::CreateOwned<TActionList>(&form_);
        // List order differs from tree order on purpose: G1 comes before G.
        for (auto [name, category] : {std::pair{"S1", "Primary"},
                                      {"G1", "G"},
                                      {"X1", "X"},
                                      {"G", "Primary"},
                                      {"G2", "G"},
                                      {"S2", "Primary"},
                                      {"GFinal", "G"},
                                      {"Y", ""},
                                      {"Last", "Primary"}}) {
            Add(name, category);
        }
        runner_.OnFinished = [this](TObject*) { ++finished_; };
        runner_.SetRunFinalization(true);
        runner_.BuildTree(tree_, list_);
    }
    // The nodes go first: freeing their data looks at the actions, which the
    // form may destroy before the tree.
    ~TreeActionHandlerTest() override { tree_->Items().Clear(); }

    void Add(const std::string& name, const std::string& category) {
        auto* action = TComponent::CreateOwned<TAction>(&form_);
        action->SetName(name);
        action->SetCaption("Step " + name);
        action->SetCategory(category);
        action->OnExecute = [this, action](TObject*) {
            runner_.RunStep(
                action,
                [this](TAction* failed) {
                    failed_.push_back(failed->Name());
                    runner_.MarkFailed(failed);
                },
                [this, action] {
                    ran_.push_back(action->Name());
                    auto it = work_.find(action->Name());
                    return it == work_.end() || it->second();
                });
        };
        list_->Add(action);
        actions_[name] = action;
    }

    // A sequenced run from the first top-level step.
    void Start() {
        runner_.SetSequencing(true);
        runner_.Restart();
        runner_.CurrentAction()->SetEnabled(true);
    }
    void Reset() {
        ran_.clear();
        failed_.clear();
        work_.clear();
        finished_ = 0;
        runner_.ResetActions();
    }
    // The work of a step that, as the synchroniser's decision step does,
    // starts a full pass from the first step up to `stop`.
    std::function<bool()> RestartUpTo(const std::string& stop) {
        return [this, stop] {
            runner_.SetStopAction(A(stop));
            runner_.ResetActions();
            runner_.Restart();
            runner_.CurrentAction()->SetEnabled(true);
            return true;
        };
    }
    void RunUntilIdle() {
        for (int i = 0; i < 100 && runner_.RunIdle(); ++i) {
        }
    }
    int State(const std::string& name) { return actions_.at(name)->Tag()->StateIndex(); }
    TAction* A(const std::string& name) { return actions_.at(name); }

    TTreeActionHandler runner_; // outlives the form, whose tree frees node data through it
    TForm form_{nullptr};
    TTreeView* tree_ = nullptr;
    TActionList* list_ = nullptr;
    std::map<std::string, TAction*> actions_;
    std::map<std::string, std::function<bool()>> work_;
    Strings ran_, failed_;
    int finished_ = 0;
};

Strings Captions(TTreeNode* first) {
    Strings out;
    for (TTreeNode* n = first; n != nullptr; n = n->GetNextSibling()) {
        out.push_back(n->Text());
    }
    return out;
}

} // namespace

TEST_F(TreeActionHandlerTest, BuildTreeShowsPrimaryStepsWithTheirGroups) {
    TTreeNode* first = tree_->Items().GetFirstNode();
    EXPECT_EQ(Captions(first), (Strings{"Step S1", "Step G", "Step S2", "Step Last"}));
    TTreeNode* group = A("G")->Tag();
    EXPECT_EQ(Captions(group->GetFirstChild()), (Strings{"Step G1", "Step G2", "Step GFinal"}));
    EXPECT_EQ(runner_.NodeData(group)->FinalAction, A("GFinal"));
    EXPECT_FALSE(group->Expanded());
    EXPECT_EQ(tree_->Items().Count(), 7);
    EXPECT_EQ(A("X1")->Tag(), nullptr);
    EXPECT_EQ(A("Y")->Tag(), nullptr);
    for (const auto& [name, action] : actions_) {
        EXPECT_FALSE(action->Enabled()) << name;
        EXPECT_FALSE(action->Visible()) << name;
        if (action->Tag() != nullptr) {
            EXPECT_EQ(action->Tag()->StateIndex(), TTreeActionHandler::kPending) << name;
        }
    }
    Strings categories;
    for (const auto& entry : runner_.Categories()) {
        categories.push_back(entry.first);
    }
    EXPECT_EQ(categories, (Strings{"Primary", "G", "X", ""}));
}

TEST_F(TreeActionHandlerTest, ASequencedRunEntersTheGroupAndFinishesPastTheLastStep) {
    Start();
    RunUntilIdle();
    EXPECT_EQ(ran_, (Strings{"S1", "G", "G1", "G2", "GFinal", "S2", "Last"}));
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(runner_.CurrentAction(), A("Last"));
    for (const char* name : {"S1", "G", "G1", "G2", "GFinal", "S2", "Last"}) {
        EXPECT_EQ(State(name), TTreeActionHandler::kDone) << name;
        EXPECT_TRUE(A(name)->Checked()) << name;
    }
    EXPECT_FALSE(A("X1")->Visible());
    EXPECT_FALSE(A("Y")->Visible());
}

TEST_F(TreeActionHandlerTest, AFailedStepInAGroupRunsOnlyItsFinalisation) {
    work_["G1"] = [] { return false; };
    Start();
    RunUntilIdle();
    EXPECT_EQ(ran_, (Strings{"S1", "G", "G1", "GFinal", "S2", "Last"}));
    EXPECT_EQ(failed_, Strings{"G1"});
    EXPECT_EQ(runner_.FailedAction(), A("G1"));
    EXPECT_EQ(State("G1"), TTreeActionHandler::kFailed);
    EXPECT_EQ(State("G"), TTreeActionHandler::kFailed);
    EXPECT_EQ(State("G2"), TTreeActionHandler::kPending);
    EXPECT_EQ(State("GFinal"), TTreeActionHandler::kDone);
    EXPECT_EQ(finished_, 1);
}

TEST_F(TreeActionHandlerTest, AFailedFinalisationStopsTheRun) {
    struct Case {
        Strings failing, ran;
    };
    const Case cases[] = {
        {{"GFinal"}, {"S1", "G", "G1", "G2", "GFinal"}},
        {{"G2", "GFinal"}, {"S1", "G", "G1", "G2", "GFinal"}},
    };
    for (const Case& c : cases) {
        Reset();
        for (const std::string& name : c.failing) {
            work_[name] = [] { return false; };
        }
        Start();
        RunUntilIdle();
        EXPECT_EQ(ran_, c.ran) << c.failing.size();
        // The finalisation shows failed, not done, even when run for another step.
        EXPECT_EQ(State("GFinal"), TTreeActionHandler::kFailed);
        EXPECT_FALSE(A("GFinal")->Checked());
        EXPECT_EQ(State("G"), TTreeActionHandler::kFailed);
        EXPECT_FALSE(runner_.RunIdle());
        EXPECT_EQ(finished_, 0);
    }
}

TEST_F(TreeActionHandlerTest, AFailedTopLevelStepWaitsUntilTheOwnerMovesOn) {
    work_["S1"] = [] { return false; };
    Start();
    RunUntilIdle();
    EXPECT_EQ(ran_, Strings{"S1"});
    EXPECT_EQ(State("S1"), TTreeActionHandler::kFailed);
    EXPECT_EQ(runner_.CurrentAction(), A("S1"));
    EXPECT_EQ(runner_.CurrentState(), TTreeActionHandler::kFailed);

    runner_.SkipToNextStep();
    runner_.CurrentAction()->SetEnabled(true);
    RunUntilIdle();
    EXPECT_EQ(ran_, (Strings{"S1", "G", "G1", "G2", "GFinal", "S2", "Last"}));

    // Nothing lies past the last step.
    runner_.SkipToNextStep();
    EXPECT_EQ(runner_.CurrentAction(), A("Last"));
}

TEST_F(TreeActionHandlerTest, SkipFromInsideAGroupGoesToTheStepAfterTheGroup) {
    work_["G1"] = [this] {
        runner_.SkipToNextStep();
        return false; // and the group's finalisation does not get in the way
    };
    runner_.SetRunFinalization(false);
    Start();
    RunUntilIdle();
    EXPECT_EQ(ran_, (Strings{"S1", "G", "G1"}));
    EXPECT_EQ(runner_.CurrentAction(), A("S2"));
}

TEST_F(TreeActionHandlerTest, AStopStepFinishesTheRunInsteadOfStarting) {
    runner_.SetStopAction(A("S2"));
    Start();
    RunUntilIdle();
    EXPECT_EQ(ran_, (Strings{"S1", "G", "G1", "G2", "GFinal"}));
    EXPECT_EQ(finished_, 1);
    EXPECT_FALSE(runner_.Sequencing());
    EXPECT_FALSE(A("S2")->Visible());
}

TEST_F(TreeActionHandlerTest, TheEarlierOfTwoReadyActionsStartsFirst) {
    runner_.SetCurrent(A("G2"));
    EXPECT_EQ(runner_.CurrentCategory(), "G");
    A("G2")->SetEnabled(true);
    A("G1")->SetEnabled(true);
    A("Last")->SetEnabled(true); // another category: not started
    EXPECT_TRUE(runner_.RunIdle());
    EXPECT_TRUE(runner_.RunIdle());
    EXPECT_FALSE(runner_.RunIdle());
    EXPECT_EQ(ran_, (Strings{"G1", "G2"}));
    // Without sequencing a step only marks itself.
    EXPECT_EQ(State("G1"), TTreeActionHandler::kDone);
    EXPECT_EQ(runner_.CurrentAction(), A("G2"));
}

TEST_F(TreeActionHandlerTest, AnExceptionLeavesTheStepStartedAndUnfinished) {
    work_["S2"] = []() -> bool { throw Exception("card gone"); };
    Start();
    EXPECT_THROW(RunUntilIdle(), Exception);
    EXPECT_TRUE(A("S2")->Visible());
    EXPECT_FALSE(A("S2")->Checked());
    EXPECT_FALSE(runner_.RunIdle());
    EXPECT_EQ(ran_.back(), "S2");
}

TEST_F(TreeActionHandlerTest, AFinalisationThatRaisesIsReportedAndRaisedAgain) {
    TGlobalsScope globals;
    Strings debug;
    globals->DebugHook = [&](const std::string& text) { debug.push_back(text); };
    work_["G1"] = [] { return false; };
    work_["GFinal"] = []() -> bool { throw Exception("disk full"); };
    Start();
    EXPECT_THROW(RunUntilIdle(), Exception);
    EXPECT_EQ(debug,
              Strings{"Execution failed of finalization action: GFinal with error: disk full"});
    // The step that failed first is handled as failed all the same.
    EXPECT_EQ(failed_, Strings{"G1"});
}

TEST_F(TreeActionHandlerTest, AStepThatRestartsTheRunContinuesFromTheNewStart) {
    // As the synchroniser's decision step does: a full pass from the first step
    // up to S2.
    work_["S2"] = RestartUpTo("S2");
    Start();
    RunUntilIdle();
    EXPECT_EQ(ran_,
              (Strings{"S1", "G", "G1", "G2", "GFinal", "S2", "S1", "G", "G1", "G2", "GFinal"}));
    EXPECT_EQ(finished_, 1);
    // The step after the restarting one was never made ready.
    EXPECT_FALSE(A("Last")->Enabled());
    EXPECT_FALSE(A("Last")->Visible());
}

// As the synchroniser's run does: the decision step after the stop step starts
// a full pass that ends at the stop step. The steps the full pass does not run
// keep the done pictures of the pass that ran them, the deciding one as well.
TEST_F(TreeActionHandlerTest, AFullPassUpToTheStopStepLeavesThePicturesOfTheStepsAfterIt) {
    work_["Last"] = RestartUpTo("S2");
    Start();
    RunUntilIdle();
    ASSERT_EQ(ran_, (Strings{"S1", "G", "G1", "G2", "GFinal", "S2", "Last", "S1", "G", "G1", "G2",
                             "GFinal"}));
    ASSERT_EQ(finished_, 1);
    for (const char* step : {"S1", "G", "G1", "GFinal", "S2", "Last"}) {
        EXPECT_EQ(State(step), TTreeActionHandler::kDone) << step;
    }

    // A restart before any stop step leaves nothing as it was.
    runner_.SetStopAction(nullptr);
    runner_.Restart();
    for (const char* step : {"S1", "G", "S2", "Last"}) {
        EXPECT_EQ(State(step), TTreeActionHandler::kPending) << step;
    }
}
