#pragma once

class TAction;

// What a step node of the tree stands for.
struct TStepNodeData {
    TAction* Action = nullptr;
    // For a group: its last child, run as the group's finalisation step.
    TAction* FinalAction = nullptr;
};
