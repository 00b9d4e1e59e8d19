#pragma once

// The tree is built with hidden visibility. Types whose identity must be the same in the
// engine and in every model library (they cross by RTTI or as exceptions) carry this.
#define KORVO_API __attribute__((visibility("default")))
