// Counts words read from standard input and prints the most frequent ones.
#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace words {

template <typename Map>
std::vector<std::pair<std::string, int>> top(const Map& counts, std::size_t n) {
    std::vector<std::pair<std::string, int>> all(counts.begin(), counts.end());
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.second > b.second;
    });
    if (all.size() > n) all.resize(n);
    return all;
}

class Counter {
  public:
    explicit Counter(bool fold_case = true) : _fold(fold_case) {}
    virtual ~Counter() = default;

    void add(std::string word) {
        if (_fold)
            for (char& c : word) c = static_cast<char>(std::tolower(c));
        ++_counts[word];
    }
    const std::map<std::string, int>& counts() const { return _counts; }

  private:
    bool _fold;
    std::map<std::string, int> _counts;
};

}  // namespace words

int main() {
    words::Counter counter;
    std::string word;
    while (std::cin >> word) counter.add(word);
    for (const auto& [w, n] : words::top(counter.counts(), 10u))
        std::cout << w << '\t' << n << " times\n";
    return 0;
}
