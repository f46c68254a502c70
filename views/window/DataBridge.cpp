#include "views/window/DataBridge.h"

DataBridge::DataBridge(Data& data, QObject* parent) : QObject(parent), data_(data) {
    // Data calls its observers on the main queue, so the signals are emitted on the GUI
    // thread and receivers can update widgets directly.
    observerToken_ = data_.addObserver([this](Data::Property property) {
        if (property == Data::Property::status) {
            emit statusChanged();
        } else {
            emit progressChanged(property);
        }
    });
}

DataBridge::~DataBridge() {
    data_.removeObserver(observerToken_);
}
