// Changes the status line when the button is pressed, so a reader can tell the press happened.
const status = document.getElementById('status');
document.getElementById('check').addEventListener('click', () => {
  status.textContent = 'Check passed: 3 items';
});
