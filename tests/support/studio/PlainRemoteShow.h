#pragma once
// A show for the remote control's tests and fuzz targets: inputs in a list, plain values for the fade,
// volume, mute and output, and no project, grid, encoder or aux outputs. What a test watches (the
// switcher, the command table, saving, the timer) it adds itself.
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/remote/RemoteShow.h"

#include <memory>
#include <string>
#include <vector>

namespace dorv::test {

class PlainRemoteShow : public RemoteShow {
public:
    std::shared_ptr<Project> project() const override { return nullptr; }
    const std::vector<std::shared_ptr<MediaItemViewModel>> &items() const override { return rows; }
    CompositionEngine *composition() const override { return nullptr; }
    std::shared_ptr<EncodingViewModel> encoding() const override { return nullptr; }
    std::shared_ptr<AuxOutputViewModel> aux() const override { return nullptr; }
    std::vector<std::shared_ptr<AuxOutputViewModel>> auxOutputs() const override { return {}; }
    float programPeak() const override { return 0; }
    Observable<int> &fadeMs() const override { return fade; }
    Observable<int> &volume() const override { return masterVolume; }
    Observable<bool> &mute() const override { return muted; }
    Observable<bool> &isOutputActive() const override { return outputActive; }
    void setStatus(const std::string &text) override { status = text; }
    void renameItem(const std::shared_ptr<MediaItemViewModel> &row, const std::string &name) override {
        row->setName(name);
    }

    std::vector<std::shared_ptr<MediaItemViewModel>> rows;
    mutable Observable<int> fade{500};
    mutable Observable<int> masterVolume{100};
    mutable Observable<bool> muted{false};
    mutable Observable<bool> outputActive{false};
    std::string status;
};

} // namespace dorv::test
