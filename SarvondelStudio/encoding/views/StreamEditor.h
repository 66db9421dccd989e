#pragma once
// The editor of one stream destination in the recording and streaming sheet. Every change of a field is
// written, cleaned, into the sheet's working copy at once; filling the fields when the editor is shown
// writes nothing. Main thread only.
#include "DorvCore/model/EncodingSettings.h"
#include "DorvCore/util/NetworkAdapterInfo.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;

namespace dorv {

class ComboField;
class DVToggleButton;

class StreamEditor : public QWidget {
public:
    // `adapters` is the system's list now; `showKey` and `setShowKey` share the sheet's key visibility.
    StreamEditor(std::shared_ptr<StreamSettings> stream, std::vector<NetworkAdapterInfo> adapters,
                 std::function<bool()> showKey, std::function<void(bool)> setShowKey, QWidget *parent = nullptr);

    // The stored adapter that is not among the current ones: (id, name to show).
    std::optional<std::pair<std::string, std::string>> missingAdapter() const;
    static std::int64_t bitrateFrom(const QString &text);

    QCheckBox *enabledBox() const { return enabled_; }
    QLineEdit *nameField() const { return name_; }
    QComboBox *busPicker() const { return bus_; }
    QComboBox *servicePicker() const { return service_; }
    QLineEdit *urlField() const { return url_; }
    QLineEdit *keyField() const { return key_; }
    DVToggleButton *eyeButton() const { return eye_; }
    ComboField *bitrateField() const { return bitrate_; }
    QComboBox *adapterPicker() const { return adapter_; }

private:
    void fill();
    void onServiceChanged(const QString &previous, const QString &now);
    void onAdapterChanged();

    std::shared_ptr<StreamSettings> stream_;
    std::vector<NetworkAdapterInfo> adapters_;
    std::function<bool()> showKey_;
    std::function<void(bool)> setShowKey_;
    QString service_now_;
    QCheckBox *enabled_;
    QLineEdit *name_;
    QComboBox *bus_;
    QComboBox *service_;
    QLineEdit *url_;
    QLineEdit *key_;
    DVToggleButton *eye_;
    ComboField *bitrate_;
    QComboBox *adapter_;
};

} // namespace dorv
