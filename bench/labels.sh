# The benchmarks' labels: N lines of 70 characters, a number and 57
# characters from a fixed generator (sourced by the batch benchmarks).
make_labels() {
  awk -v n="$1" 'BEGIN { srand(7); a = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (i = 0; i < n; i++) { s = sprintf("LABEL %06d ", i);
      for (j = 0; j < 57; j++) s = s substr(a, int(rand() * 36) + 1, 1); print s } }'
}
