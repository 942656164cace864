// SPDX-License-Identifier: Apache-2.0
// The paper in the printer: it fixes the page length that the set-up sends.
#pragma once

namespace quarndel {

enum class Paper { letter, a4 };

}  // namespace quarndel
