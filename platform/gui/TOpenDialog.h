#pragma once

#include "platform/rtl/TComponent.h"

#include <string>

// The file-open dialog. Execute() takes the dialog script's next answer when
// there is one; otherwise it shows the toolkit's file dialog when there is a
// display, and raises EGuiScriptError without one. FileName is what the
// user chose, in Windows form when it lies on a mapped drive.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}

    const std::string& FileName() const { return fileName_; }
    void SetFileName(std::string name) { fileName_ = std::move(name); }
    // "Description|*.ext|Other|*.a;*.b"
    const std::string& Filter() const { return filter_; }
    void SetFilter(std::string filter) { filter_ = std::move(filter); }
    const std::string& InitialDir() const { return initialDir_; }
    void SetInitialDir(std::string dir) { initialDir_ = std::move(dir); }
    const std::string& Title() const { return title_; }
    void SetTitle(std::string title) { title_ = std::move(title); }

    bool Execute();

private:
    std::string fileName_;
    std::string filter_;
    std::string initialDir_;
    std::string title_;
};
