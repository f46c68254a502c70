#include "MainLayout.h"

MainLayout::MainLayout(DataBridge& bridge, QWidget* window, QWidget* parent)
    : QWidget(parent), bridge_(bridge), window_(window) {}

MainLayout::~MainLayout() = default;
