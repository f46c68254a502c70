#pragma once

#include <QWidget>

#include "Filter.h"

class DataBridge;

// The screen a user works in once a file is loaded: the search row with its filter
// settings on top, the list of entries below it, the reload badge over the list.
class MainLayout : public QWidget {
    Q_OBJECT
public:
    MainLayout(DataBridge& bridge, QWidget* window, QWidget* parent = nullptr);
    ~MainLayout() override;

    const Filter& filter() const { return filter_; }

private:
    DataBridge& bridge_;
    QWidget* window_;
    Filter filter_;
};
