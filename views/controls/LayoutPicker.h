#pragma once

#include <QDialog>
#include <QFontMetrics>
#include <QWidget>
#include <optional>
#include <string>

#include "core/layout/Layout.h"

class DataBridge;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// The layout of the loaded file, in the settings group: the presets and "Custom...", which
// asks for a conversion pattern. A change reloads the file with the new layout and is
// remembered for that file, so it opens the same way next time.
class LayoutPicker : public QWidget {
    Q_OBJECT
  public:
    explicit LayoutPicker(DataBridge& bridge, QWidget* parent = nullptr);

    QComboBox* comboBox() const { return combo_; }

    // What was chosen for a file in an earlier run, if anything (readable as a layout).
    static std::optional<Layout> rememberedLayout(const std::string& path);
    static void remember(const std::string& path, const Layout& layout);
    // The custom pattern last entered for a file.
    static QString rememberedPattern(const std::string& path);

    static const char* const CUSTOM_ITEM;

    // What the box shows of "prefix name" in `room` pixels: all of it, else the name alone,
    // else the name cut with an ellipsis.
    static QString fittedText(const QFontMetrics& metrics, const QString& prefix,
                              const QString& name, int room);

  private:
    void refresh();
    void onActivated(int index);
    void choose(const Layout& layout);

    DataBridge& bridge_;
    QComboBox* combo_ = nullptr;
};

// Asks for a conversion pattern; OK stays off while the pattern does not compile, and the
// reason shows under the field.
class CustomLayoutDialog : public QDialog {
    Q_OBJECT
  public:
    CustomLayoutDialog(const QString& pattern, QWidget* parent = nullptr);

    QLineEdit* patternField() const { return field_; }
    QLabel* errorLabel() const { return error_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    // The compiled pattern once accepted.
    const std::optional<Layout>& layout() const { return layout_; }

  private:
    void check();

    QLineEdit* field_ = nullptr;
    QLabel* error_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    std::optional<Layout> layout_;
};
