#pragma once

// <compare> for headers that moc reads. The moc of Qt 6.4 cannot parse the <concepts>
// that <compare> brings in unless some Qt header came first, and it needs none of it:
// moc skips the bodies of classes without Q_OBJECT, defaulted <=> included.
#ifndef Q_MOC_RUN
#include <compare>
#endif
